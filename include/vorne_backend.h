/* Public interface of the printer back end: the host records and the entry
   points the host calls.  C linkage; our own 64-bit ABI (integer fields stay
   32-bit, pointers are native, field order is kept). */
#ifndef VORNE_BACKEND_H
#define VORNE_BACKEND_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VB_EXPORT __attribute__((visibility("default")))
#else
#define VB_EXPORT
#endif

#ifdef __cplusplus
#define VB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
   Exchange record: the module's integer slots and the page-size and trailer
   records the host and the module share.
   ------------------------------------------------------------------------ */

/* Number of integer slots behind ParamExchange Set and Get. */
#define VB_EXCHANGE_SLOTS 256
#define VB_SLOT_COLOR_LINKS_READY 2u
#define VB_SLOT_COPIES_MODE 3u
#define VB_SLOT_OUTPUT_PAGE 4u

/* Page size the page geometry works out; lengths in points. */
typedef struct HostPageSize {
    int32_t reserved0;
    int32_t marginMode;
    float paperWidth;
    float paperLength;
    float width;
    float length;
    int32_t reserved6;
} HostPageSize;
VB_STATIC_ASSERT(sizeof(HostPageSize) == 28, "HostPageSize is 28 bytes");

#define VB_JOB_TRAILER_BYTES 1024

typedef struct JobTrailerRecord {
    int32_t reserved0;
    int32_t position;
    char* text; /* VB_JOB_TRAILER_BYTES bytes owned by the module */
    int32_t reserved3;
} JobTrailerRecord;

typedef struct ParamExchange {
    int32_t version; /* 2 */
    int32_t (*Set)(uint32_t slot, int32_t value);
    int32_t (*Get)(uint32_t slot, int32_t* value);
    HostPageSize* pageSize;
    JobTrailerRecord* trailer;
    int32_t reserved;
} ParamExchange;

/* ------------------------------------------------------------------------
   Raster description and device description.
   ------------------------------------------------------------------------ */

typedef struct SeparationList {
    int32_t count;
    char** names;
} SeparationList;

/* One run of pixels the host hands to the colour-adjust hook.  Pixels are
   four samples: interleaved (four consecutive samples a pixel) in data, or
   planar with one sample a plane.  A 16-bit sample carries its value in its
   low byte. */
typedef struct OcaRun {
    int32_t pixelCount;
    int32_t layout;         /* 1 interleaved, 0 planar */
    uint8_t* planes[4];     /* planes[0]: interleaved data, or plane 0 */
    int32_t colorKind;      /* 0, 2: CMYK; 1, 4, 5, 6, 7: RGB */
    int32_t conversionKind; /* 0 byte table, 2 leave alone, 3 convert */
    int32_t bitsPerSample;  /* 8 or 16 */
    int32_t convertFlag;    /* 255 when the run asks for conversion */
    int32_t noTieBreak;     /* non-zero: no tie-break after conversion */
    int32_t reserved[6];
    int32_t signature; /* ColorSignature of the job */
} OcaRun;

/* Colour-adjust hook the host calls on pixel runs. */
typedef int32_t (*OcaAdjustFn)(OcaRun* run, ParamExchange* exchange);

typedef struct OcaConfiguration {
    OcaAdjustFn adjust;
    int32_t signature; /* ColorSignature of the job */
    int32_t reserved;
} OcaConfiguration;

/* The host-visible raster description.  Words marked host are the host's
   own: the module neither sets nor reads them. */
typedef struct Engine {
    int32_t type;
    int32_t colorModel; /* 0 grey, 1, 2 RGB, 3 CMYK, 4 CMY */
    int32_t bitsPerColor;
    int32_t packing;
    int32_t writeWhite; /* host */
    int32_t invert;
    int32_t model1Words[5]; /* 40, 6, 6, 6, 6 for colour model 1 at 8 bits */
    float resolutionX;
    float resolutionY;
    float mediaWidth;  /* points */
    float mediaHeight; /* points */
    int32_t pixelWidth;
    int32_t pixelHeight;
    int32_t byteWidth;
    int32_t longEdgeScan;
    int32_t originLeadingEdge;
    int32_t mirrored;
    int32_t marginLeft;
    int32_t marginTop;
    int32_t bandHeight;
    int32_t numberOfBuffers;
    int32_t host26;
    int32_t zero27[2];
    int32_t host29;
    int32_t inputTrays;
    int32_t outputBins;
    int32_t trayCode;
    int32_t copiesSwitch;
    int32_t packed;
    int32_t zero35[2];
    int32_t host37;
    int32_t engineValue;
    int32_t host39;
    SeparationList* separationNames;
    SeparationList* separationOrder;
    int32_t zero42[2];
    OcaConfiguration* oca;
    int32_t zero45[4];
    int32_t host49[6];
} Engine;
/* The 32-bit words keep their places (word n at byte 4 x (n - 1)) up to the
   first pointer; the pointers follow at their native alignment. */
VB_STATIC_ASSERT(offsetof(Engine, resolutionX) == 44, "Engine word 12");
VB_STATIC_ASSERT(offsetof(Engine, bandHeight) == 92, "Engine word 24");
VB_STATIC_ASSERT(offsetof(Engine, copiesSwitch) == 128, "Engine word 33");
VB_STATIC_ASSERT(offsetof(Engine, engineValue) == 148, "Engine word 38");
VB_STATIC_ASSERT(offsetof(Engine, host39) == 152, "Engine word 39");

/* One page-device key the host asks about or sets. */
typedef struct PageDeviceRequest PageDeviceRequest;
typedef union PageDeviceValue {
    int32_t integer; /* integer or boolean */
    float real;
    char* text;               /* name or string */
    PageDeviceRequest* first; /* first element of an array or dictionary */
} PageDeviceValue;
struct PageDeviceRequest {
    char* key;
    int16_t type; /* 0 bool, 1 int, 2 real, 3 name/string, 4 pair, 5 array, 6 dict, 9 null */
    int16_t accepted;
    PageDeviceValue value;
    float second; /* second number of a pair */
    PageDeviceRequest* next;
};

/* One band of a rendered page. */
typedef struct BandRecord {
    uint8_t* data;
    int32_t byteSize;   /* 0: the band is ignored */
    char* colorantName; /* may be null; "Gray" marks a grey band */
    int32_t firstLine;
    int32_t lineCount;
    int32_t unused4[2];
    int32_t copies;
    int32_t unused7[2];
    int32_t lastBandFlag;
} BandRecord;

typedef struct TrayDetails {
    float mediaWidth;
    float mediaHeight;
    char* mediaName;
    char* mediaColour;
    int32_t unused;
    float weight;
} TrayDetails;

typedef void (*VbHookFn)(void);

/* The entry points the host reaches the module through. */
typedef struct DeviceCallbackTable {
    VbHookFn hook0;
    VbHookFn hook1;
    void (*setPageDevice)(Engine* engine, PageDeviceRequest* list, int32_t mode, int32_t acceptAll,
                          ParamExchange* exchange);
    int32_t (*getFeatures)(void* unused, PageDeviceRequest* list);
    int32_t (*getTrayDetails)(Engine* engine, int32_t tray, TrayDetails* out);
    int32_t (*renderMain)(Engine* engine, BandRecord* band, void* unused, ParamExchange* exchange);
    int32_t (*externalCommand)(Engine* engine, const char* text, int32_t length, int32_t unused3, int32_t unused4,
                               ParamExchange* exchange);
    VbHookFn hook7;
    void* slot8; /* the host's own */
    VbHookFn hook9;
    void (*adjustMatrix)(void* unused, float* matrix, ParamExchange* exchange);
    int32_t (*getConfirmation)(void* unused, PageDeviceRequest* list);
    VbHookFn hook12;
    int32_t (*endPage)(void* unused1, void* unused2, int32_t code);
} DeviceCallbackTable;

#define VB_SUPPORTED_KEY_COUNT 21

typedef struct DeviceDescription {
    char* deviceKind; /* "Printer" */
    char* modelName;
    char* secondName;
    char** supportedKeys; /* null-terminated */
    int32_t reserved4;
    Engine engine;
    DeviceCallbackTable callbacks;
    ParamExchange* exchange;
    int32_t reserved8;
} DeviceDescription;

/* ------------------------------------------------------------------------
   Start, job and status records.
   ------------------------------------------------------------------------ */

typedef struct PpaStartInfo {
    char* inPtr;       /* printer folder, with its trailing separator */
    char* inTempPtr;   /* temporary folder */
    char* mXIOPath;    /* transport path; empty fails the start */
    char* inCommonPtr; /* common folder, with its trailing separator */
    char* previewRoot; /* read only for a configuration version above 1 */
} PpaStartInfo;

typedef struct PpaStartConfig {
    uint32_t version;
    ParamExchange* exchange; /* written by myPPAstart */
    int32_t targetAddress;   /* must be non-zero */
    DeviceDescription description;
    int32_t ioValue;
} PpaStartConfig;

typedef struct PpaJobInfo {
    int32_t unused;
    int32_t copiesMode;
    int32_t previewNumber;
} PpaJobInfo;

#define VB_STATUS_MESSAGE_BYTES 256

typedef struct PrinterStatus {
    int32_t state;
    int32_t copies;
    int32_t percent;
    int32_t printerStatus;
    int32_t errorCode;
    char message[VB_STATUS_MESSAGE_BYTES];
} PrinterStatus;
VB_STATIC_ASSERT(sizeof(PrinterStatus) == 276, "PrinterStatus is 276 bytes");

typedef struct InkInfo {
    int32_t inkDataArrived;
    int32_t inkCount;
    int32_t inkMode;
    uint8_t cyan;
    uint8_t magenta;
    uint8_t yellow;
    uint8_t black;
    uint8_t lightCyan;
    uint8_t lightMagenta;
    uint8_t lightBlack;
    uint8_t lightLightBlack;
    uint8_t field13;
    uint8_t unused[3];
    char serialNumber[12];
} InkInfo;
VB_STATIC_ASSERT(sizeof(InkInfo) == 36, "InkInfo is 36 bytes");

/* ------------------------------------------------------------------------
   Dialog records.
   ------------------------------------------------------------------------ */

typedef struct PrinterOptionInfo PrinterOptionInfo;

/* PPD option table: the printer's UI groups as read from its PPD, exchanged
   with the dialog exports. 25 groups of at most 50 options; every text is
   zero-terminated inside its field; groups not filled are all zero. */
#define VB_OPTION_GROUPS 25
#define VB_GROUP_OPTIONS 50
#define VB_OPTION_NAME_BYTES 64
#define VB_OPTION_INVOCATION_BYTES 256

typedef struct OptionEntry {
    char keyword[VB_OPTION_NAME_BYTES];
    char text[VB_OPTION_NAME_BYTES];             /* translation text, or the keyword */
    char invocation[VB_OPTION_INVOCATION_BYTES]; /* begins with a line feed */
} OptionEntry;
VB_STATIC_ASSERT(sizeof(OptionEntry) == 384, "OptionEntry is 384 bytes");

typedef struct OptionGroup {
    char keyword[VB_OPTION_NAME_BYTES]; /* with its leading '*' */
    char text[VB_OPTION_NAME_BYTES];    /* translation text, or the keyword */
    int32_t orderDependency;
    int32_t optionCount;
    OptionEntry options[VB_GROUP_OPTIONS];
} OptionGroup;
VB_STATIC_ASSERT(sizeof(OptionGroup) == 19336, "OptionGroup is 19336 bytes");

struct PrinterOptionInfo {
    OptionGroup groups[VB_OPTION_GROUPS];
};
VB_STATIC_ASSERT(sizeof(PrinterOptionInfo) == 25 * 19336, "PrinterOptionInfo is 25 groups");

typedef struct PrintSettingRecord {
    int16_t options[16]; /* one-based option indices; 0 is no selection */
    int16_t copies;
    uint8_t passThrough[4];
} PrintSettingRecord;
VB_STATIC_ASSERT(sizeof(PrintSettingRecord) == 38, "PrintSettingRecord is 38 bytes");

typedef struct PaperConfigValues {
    int16_t values[18];
} PaperConfigValues;
VB_STATIC_ASSERT(sizeof(PaperConfigValues) == 36, "PaperConfigValues is 36 bytes");

/* ------------------------------------------------------------------------
   Entry points.
   ------------------------------------------------------------------------ */

/* Module lifetime and jobs. */
VB_EXPORT int32_t myPPAstart(PpaStartInfo* info, PpaStartConfig* config);
VB_EXPORT int32_t myPPAend(void);
VB_EXPORT int32_t myPPAjobstart(PpaJobInfo* job);
VB_EXPORT int32_t myPPAjobend(ParamExchange* exchange);
VB_EXPORT int32_t myPPAstatus(PrinterStatus* status, int32_t cancel, InkInfo* ink);
VB_EXPORT int32_t myPPAcontrol(int32_t type, const char* data, const char* path);

/* Pages and bands. */
VB_EXPORT int32_t RIP_RenderMain(Engine* engine, BandRecord* band, void* unused, ParamExchange* exchange);
VB_EXPORT int32_t RIP_EndPage(void* unused1, void* unused2, int32_t code);

/* Page-device negotiation, job settings and the other raster entry points. */
VB_EXPORT void RIP_SetPageDevice(Engine* engine, PageDeviceRequest* list, int32_t mode, int32_t acceptAll,
                                 ParamExchange* exchange);
VB_EXPORT int32_t RIP_ExternalCommand(Engine* engine, const char* text, int32_t length, int32_t unused3,
                                      int32_t unused4, ParamExchange* exchange);
VB_EXPORT int32_t RIP_GetTrayDetails(Engine* engine, int32_t tray, TrayDetails* out);
VB_EXPORT int32_t RIP_GetFeatures(void* unused, PageDeviceRequest* list);
VB_EXPORT int32_t RIP_GetConfirmation(void* unused, PageDeviceRequest* list);
VB_EXPORT void RIP_AdjustMatrix(void* unused, float* matrix, ParamExchange* exchange);
VB_EXPORT uint8_t* RIP_InitRaster(Engine* engine, uint8_t** line);
VB_EXPORT void RIP_BeginPage(void);
VB_EXPORT void RIP_ErrorCallBack(void);
VB_EXPORT void RIP_OutputCallBack(void);
VB_EXPORT void RIP_ParameterMonitor(void);
VB_EXPORT void RIP_Progress(void);

/* Colour adjustment of pixel runs. */
VB_EXPORT int32_t CSOCAAdjust(OcaRun* run, ParamExchange* exchange);

/* Settings dialogs. */
VB_EXPORT int32_t CallPrinterSetting(PrintSettingRecord* settings, const PrinterOptionInfo* options);
VB_EXPORT int32_t CallPaperConfiguration(int32_t mediaIndex, PaperConfigValues* values);
VB_EXPORT int32_t CallInitPrinterOptionInfo(const PrinterOptionInfo* options);

#ifdef __cplusplus
}
#endif

#endif
