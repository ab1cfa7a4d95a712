#pragma once
// Both monochrome engines opened through their facades on the sample
// printer's monochrome data set: the colour engine from its chunks, then the
// halftone engine on its interface, fed the chunks it asks for. Used by the
// sample tests and the benchmark.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/colour_facade.h"
#include "engine/engine_status.h"
#include "engine/halftone_facade.h"
#include "mono/mono_colour_engine.h"
#include "mono/mono_halftone_engine.h"

namespace monoroad {

inline std::vector<uint8_t> ReadChunk(const std::filesystem::path& folder, int32_t id)
{
    std::string name = "Vozo000.bin";
    if (id != 0) {
        const std::string digits = std::to_string(id);
        name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    }
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The two engines of one job, disposed halftone first.
struct MonoJob {
    EngineParams ep{};
    ColorParams cp{};
    MonoToneSettings tone{0, 0, 1, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> rankRecord;
    OptionPair option{};
    OptionList options{};
    CcHandle* colour = nullptr;
    HtHandle* halftone = nullptr;
    std::vector<int32_t> halftoneRequests;

    // ranks: the head-rank road (option 514, sub type 1) with 24 values.
    MonoJob(int32_t resX, int32_t resY, int32_t dotBits, int32_t method, int32_t lineWidth, bool ranks)
    {
        ep.halftoneType = method;
        ep.pixelLayout = 1;
        ep.inkSetType = 9;
        ep.resolutionX = resX;
        ep.resolutionY = resY;
        ep.dotBits = dotBits;
        ep.lineWidth = lineWidth;
        ep.pageHeight = 100000;
        cp.colorMode = 7;
        cp.mediaCode = 101;
        cp.toneSettings = &tone;
        if (ranks) {
            cp.mediaSelector = 1;
            rankRecord.assign(3 + 24, 0);
            rankRecord[1] = 25;
            for (int k = 0; k < 24; ++k) rankRecord[3 + k] = uint8_t(120 + k % 16);
            option = {eng_option::kLinearisationParams, rankRecord.data()};
            options = {1, &option};
            cp.optionList = &options;
        }
    }
    ~MonoJob()
    {
        if (halftone != nullptr) HtDispose(halftone);
        if (colour != nullptr) CcDispose(colour);
    }

    // 0 when both engines are set up.
    int Open(const std::filesystem::path& folder)
    {
        const CcEngineSet ccEngines{nullptr, &CcMonoEngineOps()};
        const HtEngineSet htEngines{nullptr, nullptr, HtMonoEngineOps()};
        int32_t request = 0;
        if (const int s = CcCreate(ccEngines, &cp, &ep, 0, &request, &colour)) return s;
        for (int steps = 0; request != -1; ++steps) {
            if (steps > 8) return eng_status::kBadData;
            if (const int s = CcFeedChunk(colour, ReadChunk(folder, request), &request)) return s;
        }
        const ColorInterface* iface = CcGetInterface(colour);
        const ColorInterfaceList list{iface, nullptr};
        if (const int s = HtCreate(htEngines, &ep, &list, 0, &request, &halftone)) return s;
        for (int steps = 0; request != -1; ++steps) {
            if (steps > 8) return eng_status::kBadData;
            halftoneRequests.push_back(request);
            if (const int s = HtFeedChunk(halftone, ReadChunk(folder, request), &request)) return s;
        }
        return 0;
    }
    // Disposes both, halftone first; answers the first failure.
    int Close()
    {
        EngFirstError first;
        if (halftone != nullptr) first.Note(HtDispose(halftone));
        halftone = nullptr;
        if (colour != nullptr) first.Note(CcDispose(colour));
        colour = nullptr;
        return first.Status();
    }
};

}  // namespace monoroad
