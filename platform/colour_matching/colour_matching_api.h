/* Entry points of the colour-matching library ("LogoSync.DLL", our
   libLogoSync.so). A link joins a source profile (RGB or CMYK) and a media
   profile (CMYK, or RGB); it is built once and converts runs of 8-bit
   pixels, packed three samples a pixel for RGB and four for CMYK.

   LgoProfiles2DVL takes two 1024-byte path fields (source, then media
   profile) and a rendering intent: 0 perceptual, 1 relative colorimetric,
   2 saturation, 3 absolute colorimetric; any other value (the CMYK link
   asks for 4) is relative colorimetric. The options and the request record
   are taken as they come and change nothing. */
#ifndef VB_COLOUR_MATCHING_API_H
#define VB_COLOUR_MATCHING_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LGO_PATH_BYTES 1024

/* Answers of LgoProfiles2DVL besides 0 (link built). */
#define LGO_BAD_ARGUMENT 1       /* null paths or out-pointer, unterminated path */
#define LGO_PROFILE_UNREADABLE 2 /* a profile does not open or is not ICC */
#define LGO_UNSUPPORTED_SPACE 3  /* a colour space other than RGB or CMYK */
#define LGO_NO_TRANSFORM 4       /* the profiles make no transform */
/* Answer of LgoLinkMatchColors for a null link or buffer, or a layout the
   link does not take. */
#define LGO_BAD_LINK (-1)

/* The last four arguments of LgoLinkMatchColors describe the pixels; all 0
   is the packed form above. inBytes and outBytes: bytes from one pixel to
   the next (0: the samples alone); flags: LGO_INVERT_IN, the input samples
   are 255 - v; LGO_INVERT_OUT, the output samples are stored as 255 - v.
   Input and output may be the same bytes when outBytes is at most inBytes.
   Links from CMYK take the packed form only. */
#define LGO_INVERT_IN 1
#define LGO_INVERT_OUT 2

/* The link request record as the caller lays it out. */
typedef struct LgoLinkRequest {
    int32_t a;
    int32_t b;
    int32_t one;
    int16_t c;
    uint8_t spare[2];
    int32_t zero[3];
} LgoLinkRequest;

typedef struct LgoLinkRecord* LgoLink;

typedef int32_t (*LgoSetOptionsFn)(int32_t options, int32_t a, int32_t b);
typedef int32_t (*LgoProfiles2DVLFn)(int32_t a, int32_t b, int32_t c, const char* paths, const int16_t* intent,
                                     int32_t options, const LgoLinkRequest* request, LgoLink* link);
typedef int16_t (*LgoLinkMatchColorsFn)(LgoLink link, int32_t count, const uint8_t* in, uint8_t* out, int32_t inBytes,
                                        int32_t outBytes, int32_t flags, int32_t reserved);
typedef void (*LgoDisposeProfLinkFn)(LgoLink link);
/* Our library's own: 1 when a valid link never fails on part of a run, so a
   caller may convert a whole run in one call instead of pixel by pixel. */
typedef int32_t (*LgoRunsNeverFailFn)(void);

#ifdef __cplusplus
}
#endif

#endif
