// mono_curves --data DIR --out PREFIX [--name Vozo000.bin] [--tone x,y,gamma,
//             midtone,contrast,shadow,highlight,blackpoint,density]
//             [--no-identity] [--res X,Y] [--bits B] [--media M]
// Sets up the monochrome colour engine through the colour facade from the
// chunks of a monochrome data set (DIR holds the chunk files and, unless
// --no-identity, the printer's identity lines "printer_id.bin") and writes
// the finished grey-to-ink table as PREFIX.csv (one row a grey level, one
// column an ink) and PREFIX.png (one curve an ink).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/colour_facade.h"
#include "engine/engine_params.h"
#include "mono/mono_colour_engine.h"
#include "tools/vprinter/png_writer.h"

namespace {

// Packed order of the table: word w holds inks kPackedInks[2w] : [2w + 1].
constexpr int kPackedInks[8] = {1, 2, 3, 0, 4, 5, 7, 11};

// The folder and the output prefix have no default, and ParseArgs insists on both. The tone values
// stand in the order of the --tone list, so only gamma starts at 1.
struct Options {
    std::filesystem::path data;
    std::string out;
    std::string name = "Vozo000.bin";
    MonoToneSettings tone{0, 0, 1, 0, 0, 0, 0, 0, 0};
    bool identity = true;
    int resX = 720, resY = 720, bits = 2, media = 101;
};

// Answers 2, which main returns as the exit code; failures of the engine or of writing give 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: mono_curves --data DIR --out PREFIX [--name FILE] [--tone x,y,g,mid,con,sh,hi,bp,den]\n"
                 "                   [--no-identity] [--res X,Y] [--bits B] [--media M]\n");
    return 2;
}

// Reads decimal numbers parted by commas and refuses trailing text, as in "720,2x". Empty text
// gives an empty list and true, so the callers check the count as well.
bool ParseInts(std::string_view text, std::vector<int>& out)
{
    out.clear();
    std::stringstream in{std::string(text)};
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        // strtol leaves end at the terminator for an empty item, so without the first test "1,,2"
        // would read as 1, 0, 2.
        if (item.empty() || *end != '\0') return false;
        out.push_back(static_cast<int>(v));
    }
    return true;
}

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // An option that is the last word has no value, matches no branch that needs one and ends
        // in the usage text.
        const bool hasValue = i + 1 < argc;
        std::vector<int> v;
        if (arg == "--data" && hasValue) {
            o.data = argv[++i];
        } else if (arg == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (arg == "--name" && hasValue) {
            // The index moves on inside the condition, even when the list is then refused. That
            // does no harm, because the later branches compare arg, which still holds the option,
            // and so end at the final else.
            o.name = argv[++i];
        } else if (arg == "--tone" && hasValue && ParseInts(argv[++i], v) && v.size() == 9) {
            o.tone = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
        } else if (arg == "--res" && hasValue && ParseInts(argv[++i], v) && v.size() == 2) {
            o.resX = v[0];
            o.resY = v[1];
        } else if (arg == "--bits" && hasValue && ParseInts(argv[++i], v) && v.size() == 1) {
            o.bits = v[0];
        } else if (arg == "--media" && hasValue && ParseInts(argv[++i], v) && v.size() == 1) {
            o.media = v[0];
        } else if (arg == "--no-identity") {
            o.identity = false;
        } else {
            return false;
        }
    }
    return !o.data.empty() && !o.out.empty();
}

// A file that cannot be opened gives an empty vector, just like an empty file; RunEngine takes
// both as missing.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The chunk file of an id: its digits end four characters before the end of
// the data set's name.
std::filesystem::path ChunkPath(const Options& o, std::int32_t id)
{
    // With "Vozo000.bin", id 12 replaces two characters at position 5 and gives "Vozo012.bin"; id
    // 1234 reaches into the letters and gives "Voz1234.bin". Id 0 is the name itself.
    std::string file = o.name;
    if (id != 0) {
        const std::string digits = std::to_string(id);
        // A name too short for the digits gives an empty path, which reads as an empty chunk and
        // is reported as missing.
        if (file.size() < digits.size() + 4) return {};
        file.replace(file.size() - 4 - digits.size(), digits.size(), digits);
    }
    return o.data / file;
}

using Table = std::array<std::array<std::uint16_t, 8>, 256>;  // [level][packed position]

// Runs the engine; 0 with the table filled, or the failing status.
int RunEngine(const Options& o, Table& table)
{
    // Creates the engine, feeds it chunks until it asks for no more, then copies the table out and
    // disposes of the handle.
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.pixelLayout = 1;
    ep.inkSetType = 9;
    ep.resolutionX = o.resX;
    ep.resolutionY = o.resY;
    ep.dotBits = o.bits;
    ColorParams cp{};
    cp.colorMode = 7;
    cp.mediaCode = o.media;
    cp.toneSettings = &o.tone;
    // The option list holds only pointers: list to pair, pair to these bytes. All three are locals
    // of this function, so they live until after CcDispose.
    const std::vector<std::uint8_t> identity =
        o.identity ? ReadFile(o.data / "printer_id.bin") : std::vector<std::uint8_t>{};
    const OptionPair pair{eng_option::kPrinterId, identity.data()};
    // Without identity bytes the count is 0 and the pair is left out, so a missing printer_id.bin
    // acts like --no-identity.
    const OptionList list{identity.empty() ? 0 : 1, &pair};
    cp.optionList = &list;

    const CcEngineSet engines{nullptr, &CcMonoEngineOps()};
    CcHandle* handle = nullptr;
    std::int32_t request = 0;
    // When creation fails there is no disposal; past this point every path runs through CcDispose.
    if (const int status = CcCreate(engines, &cp, &ep, 0, &request, &handle); status != 0) return status;
    request = 0;
    int status = 0;
    // The first round reads chunk 0, the data set's own name. Each feed then writes the next
    // wanted id into request, and -1 ends the loop.
    while (request != -1 && status == 0) {
        const std::vector<std::uint8_t> chunk = ReadFile(ChunkPath(o, request));
        if (chunk.empty()) {
            std::fprintf(stderr, "mono_curves: chunk %d is missing\n", request);
            // The tool's own status for a missing chunk. Breaking out instead of returning keeps
            // the disposal below.
            status = 768;
            break;
        }
        status = CcFeedChunk(handle, chunk, &request);
    }
    if (status == 0) {
        // The table is reached through the handle, so it is copied out before the handle is
        // disposed of.
        const auto* d = static_cast<const MonoInkDescriptor*>(CcGetInterface(handle)->converter);
        for (int level = 0; level < 256; ++level) {
            for (int w = 0; w < 4; ++w) {
                const std::uint32_t word = d->greyTable.packed[level][w];
                // The high half comes first: 0x12345678 in word w puts 0x1234 at position 2w and
                // 0x5678 at 2w + 1, matching kPackedInks.
                table[level][2 * w] = static_cast<std::uint16_t>(word >> 16);
                table[level][2 * w + 1] = static_cast<std::uint16_t>(word & 0xFFFF);
            }
        }
    }
    const int disposed = CcDispose(handle);
    // An earlier failure wins over the status of the disposal.
    return status != 0 ? status : disposed;
}

bool WriteCsv(const std::string& path, const Table& table)
{
    std::ofstream out(path, std::ios::binary);
    out << "grey";
    // Columns keep the packed order, so ink 0 comes fourth. The header and the rows must follow
    // the same order.
    for (int ink : kPackedInks) out << ",ink" << ink;
    out << "\n";
    for (int level = 0; level < 256; ++level) {
        out << level;
        for (std::uint16_t v : table[level]) out << "," << v;
        out << "\n";
    }
    return static_cast<bool>(out);
}

// One colour a curve, by packed position (inks 1, 2, 3, 0, 4, 5, 7, 11).
constexpr std::array<std::array<std::uint8_t, 3>, 8> kCurveColours = {{{0, 160, 220},
                                                                       {220, 0, 150},
                                                                       {200, 170, 0},
                                                                       {0, 0, 0},
                                                                       {120, 210, 240},
                                                                       {240, 130, 200},
                                                                       {110, 110, 110},
                                                                       {180, 180, 180}}};

// An RGB image of 828 by 450 pixels, three bytes a pixel, row by row from the top, white at first.
// The margins around the plot area leave room for the thick lines at its edges.
class Plot {
public:
    static constexpr int kLeft = 40, kTop = 20, kWidth = 768, kHeight = 400;
    static constexpr int W = kLeft + kWidth + 20, H = kTop + kHeight + 30;

    Plot() : pixels_(static_cast<std::size_t>(W) * H * 3, 255) {}

    void Grid()
    {
        // Five lines each way mark the quarters, both edges included: rows 20 to 420 in steps of
        // 100, columns 40 to 808 in steps of 192.
        for (int k = 0; k <= 4; ++k) {
            const int y = kTop + kHeight * k / 4;
            for (int x = kLeft; x <= kLeft + kWidth; ++x) Put(x, y, {200, 200, 200});
            const int gx = kLeft + kWidth * k / 4;
            for (int yy = kTop; yy <= kTop + kHeight; ++yy) Put(gx, yy, {200, 200, 200});
        }
    }
    // A thick line from (x0, y0) to (x1, y1).
    void Line(int x0, int y0, int x1, int y1, std::array<std::uint8_t, 3> c)
    {
        // One step more than the longer side, so the line has no gaps and a line of no length does
        // not divide by zero.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
        for (int s = 0; s <= steps; ++s) {
            const int x = x0 + (x1 - x0) * s / steps;
            const int y = y0 + (y1 - y0) * s / steps;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) Put(x + dx, y + dy, c);
            }
        }
    }
    static int X(int level) { return kLeft + level * kWidth / 255; }
    // Image rows count downwards, so the amount is subtracted: 0 lies on row 420 and 65535 on row
    // 20. The largest product, 65535 * 400, fits an int.
    static int Y(std::uint16_t amount) { return kTop + kHeight - static_cast<int>(amount) * kHeight / 65535; }
    bool Write(const std::string& path) const { return vprinter::WriteRgbPng(path, W, H, pixels_); }

private:
    void Put(int x, int y, std::array<std::uint8_t, 3> c)
    {
        // Points outside the image are dropped, so callers need not clip.
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)) * 3;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }
    std::vector<std::uint8_t> pixels_;
};

bool WritePng(const std::string& path, const Table& table)
{
    Plot plot;
    plot.Grid();
    // Here ink is the packed position, the index of both the table and the colours. Later curves
    // are drawn over earlier ones where they meet.
    for (int ink = 0; ink < 8; ++ink) {
        for (int level = 1; level < 256; ++level) {
            plot.Line(Plot::X(level - 1), Plot::Y(table[level - 1][ink]), Plot::X(level), Plot::Y(table[level][ink]),
                      kCurveColours[ink]);
        }
    }
    return plot.Write(path);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseArgs(argc, argv, o)) return Usage();
    Table table{};
    if (const int status = RunEngine(o, table); status != 0) {
        std::fprintf(stderr, "mono_curves: the engine answered %d\n", status);
        return 1;
    }
    const std::filesystem::path parent = std::filesystem::path(o.out).parent_path();
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be made, opening the CSV fails and is
    // reported below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The PNG is tried only once the CSV has been written. The endings are appended, so a dot in
    // the prefix is kept.
    if (!WriteCsv(o.out + ".csv", table) || !WritePng(o.out + ".png", table)) {
        std::fprintf(stderr, "mono_curves: cannot write %s.csv / .png\n", o.out.c_str());
        return 1;
    }
    std::printf("mono_curves: %s.csv and %s.png\n", o.out.c_str(), o.out.c_str());
    return 0;
}
