/* Entry points of the printer transport library ("VnIO_Lib.DLL", our
   libVnIO_Lib.so). The printer name given at initialisation selects the
   sink: a TCP address "host:port" (the raw printing port), a device node
   under /dev, or a file path. Bytes are buffered and reach the sink at the
   latest when the transport is closed; a write of no bytes sends what the
   buffer holds. */
#ifndef VB_TRANSPORT_API_H
#define VB_TRANSPORT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of Open_Xprt besides 0 (open). */
#define XPRT_ERROR (-1)   /* not initialised, no usable sink: rebuild and retry */
#define XPRT_BUSY (-3259) /* the printer does not take a job now: retry */

typedef struct XprtInitRecord {
    uint8_t reserved[72];
} XprtInitRecord;

typedef struct XprtOpenRecord {
    int32_t reserved0;
    int32_t reserved1;
    int32_t mode; /* 3 */
} XprtOpenRecord;

typedef int32_t (*InitXprtFn)(XprtInitRecord record, int32_t a, int32_t b, const char* printerName);
typedef int32_t (*OpenXprtFn)(const XprtOpenRecord* open);
typedef int32_t (*WriteXprtFn)(const uint8_t* data, uint32_t length);
typedef int32_t (*CloseXprtFn)(int32_t how);
typedef int32_t (*DisposeXprtFn)(int32_t how);
/* 0 while no write failed since the transport opened, else the failure's
   errno value, negated; after a failed open, the open's errno value
   (EADDRNOTAVAIL for a host name that does not resolve), negated. */
typedef int32_t (*StatusXprtFn)(int32_t what);

#ifdef __cplusplus
}
#endif

#endif
