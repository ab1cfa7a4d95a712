#pragma once
// The colour-matching library ("LogoSync.DLL"), loaded at run time: its
// entry points as one table, so the colour adapter can be driven by a fake
// library in tests.
#include "platform/colour_matching/colour_matching_api.h"
#include "platform/dynamic_library.h"

#include <memory>
#include <optional>

namespace vbhost {

inline constexpr const char* kColourMatchingLibrary = "LogoSync.DLL";

struct ColourMatchingApi {
    LgoSetOptionsFn setOptions = nullptr;
    LgoProfiles2DVLFn profiles2DVL = nullptr;
    LgoLinkMatchColorsFn matchColors = nullptr;
    LgoDisposeProfLinkFn disposeLink = nullptr;
    // True when the library converts a whole run as it converts each pixel
    // and never fails on part of it: runs then go in one call.
    bool wholeRuns = false;

    bool complete() const { return setOptions && profiles2DVL && matchColors && disposeLink; }
};

// The loaded library and its table; the table is all null when the library
// or one of its four entries is missing.
class ColourMatchingLibrary {
public:
    static std::unique_ptr<ColourMatchingLibrary> Load();
    const ColourMatchingApi& api() const { return api_; }

private:
    std::optional<vbp::DynamicLibrary> library_;
    ColourMatchingApi api_;
};

}  // namespace vbhost
