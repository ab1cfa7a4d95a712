/*
 * Loads the colour library at run time and collects its entry points into one table. Load hands
 * back an object even when the library is missing, so callers test the table with complete().
 */
#include "host/colour_matching_library.h"

namespace vbhost {

std::unique_ptr<ColourMatchingLibrary> ColourMatchingLibrary::Load()
{
    auto loaded = std::make_unique<ColourMatchingLibrary>();
    loaded->library_ = vbp::DynamicLibrary::Load(kColourMatchingLibrary);
    if (!loaded->library_) return loaded;
    const vbp::DynamicLibrary& lib = *loaded->library_;
    ColourMatchingApi api;
    api.setOptions = lib.Function<LgoSetOptionsFn>("SetOptions");
    api.profiles2DVL = lib.Function<LgoProfiles2DVLFn>("LgoProfiles2DVL");
    api.matchColors = lib.Function<LgoLinkMatchColorsFn>("LgoLinkMatchColors");
    api.disposeLink = lib.Function<LgoDisposeProfLinkFn>("LgoDisposeProfLink");
    // A library without the promise keeps the per-pixel calls.
    const auto neverFail = lib.Function<LgoRunsNeverFailFn>("LgoRunsNeverFail");
    api.wholeRuns = neverFail != nullptr && neverFail() == 1;
    // A partly filled table is dropped, wholeRuns included, so callers see either four usable
    // entries or four nulls.
    if (api.complete()) loaded->api_ = api;
    return loaded;
}

}  // namespace vbhost
