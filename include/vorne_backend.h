/* Public interface of the printer back end: the host records and the entry
   points the host calls.  C linkage; our own 64-bit ABI (integer fields stay
   32-bit, pointers are native, field order is kept). */
#ifndef VORNE_BACKEND_H
#define VORNE_BACKEND_H

#include <stdint.h>

#if defined(__GNUC__)
#define VB_EXPORT __attribute__((visibility("default")))
#else
#define VB_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
