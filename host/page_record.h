#pragma once
// The record of the current page: built by the print process from the Engine
// and the first band of every page, and kept by the job-parameter store. A
// change between pages of any field from resolutionX to packing restarts the
// printer job; copies may change from page to page.
#include <cstdint>

namespace vbhost {

struct PageRecord {
    int32_t one = 1;
    float resolutionX = 0;  // dots per inch
    float resolutionY = 0;
    float mediaWidth = 0;  // points
    float mediaHeight = 0;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t byteWidth = 0;
    int32_t colorModel = 0;
    int32_t bitsPerColor = 0;
    int32_t packing = 0;
    int32_t copies = 0;
    int32_t zero = 0;
};

// True when a and b differ in a field that makes a new printer job (floats
// compared by value, the integers exactly; copies and the constant fields not).
inline bool PageRecordsDiffer(const PageRecord& a, const PageRecord& b)
{
    return a.resolutionX != b.resolutionX || a.resolutionY != b.resolutionY || a.mediaWidth != b.mediaWidth ||
           a.mediaHeight != b.mediaHeight || a.pixelWidth != b.pixelWidth || a.pixelHeight != b.pixelHeight ||
           a.byteWidth != b.byteWidth || a.colorModel != b.colorModel || a.bitsPerColor != b.bitsPerColor ||
           a.packing != b.packing;
}

}  // namespace vbhost
