// Fuzz target of the weave parameter files: the input is a set of files as
// records {uint16 number, uint32 size, bytes}; the engine is created from
// them and, when that succeeds, prints a small page.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "weave/weave_engine.h"

namespace {

struct Files {
    std::map<int, std::vector<uint8_t>> byNumber;
    std::vector<uint8_t> out;
};

const uint8_t* Load(void* context, int number, size_t* size)
{
    auto& files = static_cast<Files*>(context)->byNumber;
    const auto it = files.find(number);
    if (it == files.end() || it->second.empty()) return nullptr;
    *size = it->second.size();
    return it->second.data();
}

void Free(void*, const uint8_t*) {}

int Write(void* context, const uint8_t* bytes, size_t count)
{
    auto& out = static_cast<Files*>(context)->out;
    if (out.size() < (1u << 20)) out.insert(out.end(), bytes, bytes + count);
    return 0;
}

Files Parse(const uint8_t* data, size_t size)
{
    Files files;
    size_t at = 0;
    while (at + 6 <= size) {
        const int number = data[at] | (data[at + 1] << 8);
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(data[at + 2 + i]) << (8 * i);
        at += 6;
        const size_t take = length < size - at ? length : size - at;
        files.byNumber[number].assign(data + at, data + at + take);
        at += take;
    }
    return files;
}

void PrintPage(WeaveContext* ctx, int lines, int bytesPerLine)
{
    std::vector<uint8_t> plane(static_cast<size_t>(bytesPerLine), 0);
    for (size_t i = 0; i < plane.size(); i += 3) plane[i] = static_cast<uint8_t>(0x81 + i);
    RasterLineDesc desc{};
    desc.bytesPerLine = bytesPerLine;
    desc.lineCount = 1;
    for (int p = 0; p < 4; ++p) desc.planes[p] = plane.data();
    for (int line = 0; line < lines; ++line) {
        desc.firstLine = line;
        const RasterLineRef ref{1, &desc};
        if (!WvPutRaster(ctx, &ref, 0, 1, line % 5 == 4)) return;
    }
    WvPutRaster(ctx, nullptr, 1, 1, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Files files = Parse(data, size);
    WeaveHostServices services{&files, &Load, &Free, &Write};
    const WeaveOutputInit init{0, 0, &services};
    struct Config {
        int inkMode;
        uint16_t flags;
        int bandLines;  // above the page lines: the extended band
    };
    // The last two reach the phase set (phase order) and the tail rows.
    for (const Config& c : {Config{1, 0x20E0, 300}, Config{0, 0x2061, 300}, Config{1, 0x0010, 300},
                            Config{1, 0x24E0, 300}, Config{1, 0x00E0, 400}}) {
        WeaveContext* ctx = nullptr;
        const BandFormatData bandData{c.bandLines, -1, nullptr};
        const BandFormatRef band{1, &bandData};
        if (!WvCreate(&ctx, c.inkMode, 720, 720, 0, c.flags, 0, 40, 300, &init, &band)) continue;
        const int lines = c.bandLines;
        PrintPage(ctx, lines, 40);
        WvClose(ctx);
    }
    return 0;
}
