/* Entry points of the bidirectional status library ("KTAPI.DLL", our
   libKTAPI.so). It asks the printer's status endpoint, a TCP address
   "host:port": $VB_STATUS_ENDPOINT when set, else, for a printer named by a
   TCP address, the same host at the next port. Every status request is one
   connection: the library sends "ST2\r\n" and reads the reply until the
   printer closes the connection or the caller's buffer is full. */
#ifndef VB_STATUS_API_H
#define VB_STATUS_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KT_ERROR (-1)     /* not initialised, bad argument */
#define KT_NO_DEVICE (-2) /* no status endpoint for this printer */
#define KT_NO_REPLY (-3)  /* the endpoint did not answer */
#define KT_BAD_HANDLE (-4)

/* One entry of KTGetAvailableChannel: int32 id, uint16 flags, 2 spare
   bytes, little-endian. A channel is usable with flag bits 0-2 set. */
#define KT_CHANNEL_ENTRY_BYTES 8

typedef int32_t (*KTInitializeFn)(void);
typedef int32_t (*KTReleaseFn)(void);
typedef int32_t (*KTGetDeviceIDFn)(int32_t kind, const char* printerName, uint8_t* buffer, uint32_t* size);
typedef int32_t (*KTGetAvailableChannelFn)(int32_t kind, const char* printerName, uint8_t* buffer, uint32_t* size);
typedef int32_t (*KTOpenChannelFn)(int32_t kind, const char* printerName, int32_t channelId);
typedef int32_t (*KTCloseChannelFn)(int32_t handle);
typedef int32_t (*KTGetStatusFn)(int32_t handle, char* buffer, uint32_t* size);

#ifdef __cplusplus
}
#endif

#endif
