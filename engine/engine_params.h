#pragma once
// Records the back end hands to the engines through the colour and halftone
// facades, and the hand-over records between the two facades.
#include <cstdint>

#include "engine/eng_memory.h"

// Twenty 32-bit words, filled by the halftone wrapper and handed to both
// create calls; engines copy it whole.
struct EngineParams {
    std::int32_t halftoneType;   // 1 hybrid kernels for the selected planes, 3 ordered dither
    std::int32_t mediaSelector;  // colour-engine media selector (= ColorParams::mediaSelector)
    std::int32_t pixelLayout;    // 0 grey, 1 RGB, 2 BGR, 3 xRGB, 4 CMYK, 7 RGBx
    std::int32_t inkSetType;     // 0 grey; 1, 5 four inks; 3 six; 4, 6, 7 seven; 9 eight
    std::int32_t resolutionX;    // dots per inch
    std::int32_t resolutionY;
    std::int32_t dotBits;          // 1 or 2
    std::int32_t replicationCode;  // d - 1 for d-fold horizontal repeat, -1 pair-select
    std::int32_t secondRowFlag;
    std::int32_t lineWidth;  // output pixels per line
    std::int32_t reserved10;
    std::int32_t pairSelectCode;
    std::int32_t reserved12;
    std::int32_t pageHeight;  // lines
    std::int32_t marginUnit;  // 0 or 16
    std::int32_t marginTop;
    std::int32_t marginBottom;
    std::int32_t marginLeft;
    std::int32_t marginRight;
    std::int32_t marginFlags;  // 8 top, 4 bottom, 2 left, 1 right
};
static_assert(sizeof(EngineParams) == 20 * 4);

// One option: a key and a pointer to the record it stands for.
struct OptionPair {
    std::int32_t key;
    const void* value;
};

// count entries; a lookup takes the first entry with a matching key.
struct OptionList {
    std::int32_t count;
    const OptionPair* entries;
};

// Option keys.
namespace eng_option {
inline constexpr std::int32_t kSourceGamma = 1;
inline constexpr std::int32_t kTunaTable = 256;
inline constexpr std::int32_t kNodeCurves = 257;
inline constexpr std::int32_t kAuxClutA = 272;
inline constexpr std::int32_t kAuxClutB = 288;
inline constexpr std::int32_t kPrinterId = 512;
inline constexpr std::int32_t kLinearisationParams = 514;
inline constexpr std::int32_t kReadyLinearisation = 560;
inline constexpr std::int32_t kDensityScale = 768;
inline constexpr std::int32_t kClearChannel = 1024;
}  // namespace eng_option

// The value of the first entry with key, or null when the list is null, the
// key is missing or its value is null. A negative count holds no entries.
inline const void* EngFindOption(const OptionList* list, std::int32_t key) noexcept
{
    if (list == nullptr || list->entries == nullptr) return nullptr;
    for (std::int32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].key == key) return list->entries[i].value;
    }
    return nullptr;
}

// Monochrome tone settings (nine signed words), defined with the monochrome
// colour engine.
struct MonoToneSettings;

// Sixteen words handed to CcCreate; words 14 and 15 point to records the
// colour engine reads during its set-up steps.
struct ColorParams {
    std::int32_t adjustLock;
    std::int32_t brightness;
    std::int32_t contrast;
    std::int32_t saturation;
    std::int32_t offsetR;
    std::int32_t offsetG;
    std::int32_t offsetB;
    std::int32_t mediaSelector;
    std::int32_t mediaCode;
    std::int32_t greyMode;
    std::int32_t colorMode;  // 7 monochrome colour engine, else the LUT colour engine
    std::int32_t greyBalance;
    std::int32_t reserved12;
    std::int32_t reserved13;
    const OptionList* optionList;
    const MonoToneSettings* toneSettings;
};

struct CcEngineOps;
struct HtEngineOps;

// Colour kinds and halftone kinds.
inline constexpr std::int32_t kColorKindLut = 0;
inline constexpr std::int32_t kColorKindMono = 1;
inline constexpr std::int32_t kHalftoneKindRow = 0;
inline constexpr std::int32_t kHalftoneKindBand = 1;
inline constexpr std::int32_t kHalftoneKindMono = 2;

// A colour engine's result as the screening engines see it. For kind 0 the
// converter is the LUT colour engine's TableDescriptor, for kind 1 the
// monochrome ink descriptor. Lives inside the CcHandle.
struct ColorInterface {
    std::int32_t kind;
    void* converter;
    const CcEngineOps* ops;  // the colour engine that made it (for CcSetGains)
};

struct ColorInterfaceList {
    const ColorInterface* first;   // required
    const ColorInterface* second;  // optional
};

// The converters a screening engine's create receives (not the interfaces).
struct HtConverterPair {
    void* first;
    void* second;
};

struct CcHandle {
    void* engine;  // written by the engine's create
    EngBlock raw;  // the handle's own allocation
    ColorInterface iface;
};

struct HtHandle {
    std::int32_t kind;  // 0 row diffusion, 1 band screening, 2 monochrome
    void* engine;
    EngBlock raw;
    const HtEngineOps* ops;
};
