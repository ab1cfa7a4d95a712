/*
 * Sends test pages through the weave engine and turns the printer bytes back into dots, so that
 * input and output can be compared. RunPages cuts each page into bands, drains the engine and adds
 * a form feed to the bytes FakeHost has collected. DecodeStream walks those bytes as a small
 * command interpreter, closes a page at each form feed and files the dots by plane and paper row.
 * ComparePage then holds one decoded page against its input, with MapPlane pairing the plane
 * numbers of the two sides.
 */
#include "weave_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "platform/system_info.h"

namespace wvtest {

namespace {

// Whether a line's slots sit in memory or in the spill file changes the
// stream (a plane with a spilled line is always packed), and that depends on
// the physical memory. Every weave test runs with a fixed figure, ample for
// its slots; a test of the spill file sets a smaller one inside its scope.
class FixedPhysicalMemory : public ::testing::Environment {
public:
    void SetUp() override { memory_ = std::make_unique<vbp::ScopedPhysicalMemoryOverride>(kTestPhysicalMemory); }
    void TearDown() override { memory_.reset(); }

private:
    std::unique_ptr<vbp::ScopedPhysicalMemoryOverride> memory_;
};

// Registered during static initialisation, so SetUp runs before the first test. GoogleTest takes
// ownership of the environment, so nothing here deletes it; the variable exists only for its
// initialiser.
[[maybe_unused]] ::testing::Environment* const kFixedMemory =
    ::testing::AddGlobalTestEnvironment(new FixedPhysicalMemory);

}  // namespace

// Hands out a pointer into files_, not a copy, so that entry must stay unchanged while the block
// is in use. An unknown number answers null, leaves *size alone and does not count as a load.
const uint8_t* FakeHost::Load(void* context, int number, size_t* size)
{
    // The context is the `this` that init() stored, so the host must not be moved or destroyed
    // while an engine uses it.
    auto* self = static_cast<FakeHost*>(context);
    const auto it = self->files_.find(number);
    if (it == self->files_.end()) return nullptr;
    ++self->loads_;
    *size = it->second.size();
    // An empty file still needs a block.
    return it->second.empty() ? reinterpret_cast<const uint8_t*>("") : it->second.data();
}

// The blocks belong to files_, so there is nothing to release; the count lets a test match frees
// against loads.
void FakeHost::Free(void* context, const uint8_t*) { ++static_cast<FakeHost*>(context)->frees_; }

int FakeHost::Write(void* context, const uint8_t* bytes, size_t count)
{
    auto* self = static_cast<FakeHost*>(context);
    self->out_.insert(self->out_.end(), bytes, bytes + count);
    return 0;
}

Planes RandomPlanes(int planes, int lines, int bytesPerLine, uint32_t seed, int density)
{
    Planes p{planes, lines, bytesPerLine, {}};
    p.bytes.assign(static_cast<size_t>(planes) * lines * bytesPerLine, 0);
    // The standard fixes the output of mt19937, and the raw values are used without a
    // distribution, so a seed gives the same page with every library.
    std::mt19937 rng(seed);
    for (int plane = 0; plane < planes; ++plane) {
        // A single plane is exempt, since the page would otherwise be wholly blank.
        if (planes > 1 && plane == planes - 1) continue;  // one blank plane
        for (int line = 0; line < lines; ++line) {
            if ((line / 7) % 5 == 3) continue;  // blank stretches
            uint8_t* row = p.Line(plane, line);
            // The density is a percentage of bytes, not of dots. A second number is drawn only for
            // a chosen byte, so another density changes the whole pattern and not just its
            // thickness.
            for (int b = 0; b < bytesPerLine; ++b)
                if (static_cast<int>(rng() % 100) < density) row[b] = static_cast<uint8_t>(rng());
            if (line % 11 == 0) {
                row[0] |= 0x80;                 // the first column
                row[bytesPerLine - 1] |= 0x01;  // the last column
            }
        }
    }
    return p;
}

bool RunPages(WeaveContext* ctx, FakeHost& host, const std::vector<Planes>& pages, int linesPerCall,
              std::string* message)
{
    for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
        const Planes& page = pages[pageIndex];
        for (int line = 0; line < page.lines;) {
            // The last band is cut to what is left: 100 lines at 32 a call go as 32, 32, 32 and 4.
            // linesPerCall must be at least 1, or the loop never advances.
            const int count = std::min(linesPerCall, page.lines - line);
            RasterLineDesc desc{};
            desc.bytesPerLine = page.bytesPerLine;
            desc.firstLine = line;
            desc.lineCount = count;
            // A band is blank only if it has no dot in any plane. Once a dot is found the scan
            // stops, but the plane loop goes on because every plane pointer still has to be set.
            bool blank = true;
            for (int plane = 0; plane < page.planes; ++plane) {
                desc.planes[plane] = page.Line(plane, line);
                for (int i = 0; i < count * page.bytesPerLine && blank; ++i)
                    if (page.Line(plane, line)[i]) blank = false;
            }
            const RasterLineRef ref{1, &desc};
            if (!WvPutRaster(ctx, &ref, 0, 1, blank ? 1 : 0)) {
                std::ostringstream s;
                s << "page " << pageIndex << " line " << line << ": error " << WvLastError(ctx);
                *message = s.str();
                return false;
            }
            line += count;
        }
        // The drain must come before the form feed below; bytes that came out later would be
        // decoded as part of the next page.
        if (!WvPutRaster(ctx, nullptr, 1, 1, 1)) {
            std::ostringstream s;
            s << "drain of page " << pageIndex << ": error " << WvLastError(ctx);
            *message = s.str();
            return false;
        }
        host.out().push_back(0x0C);
    }
    return true;
}

// In modes 0 and 2 the numbers agree. Otherwise engine plane 0 is the caller's plane 3, planes 1,
// 2 and 3 are the caller's 0, 1 and 2, and higher planes keep their number.
int MapPlane(int inkMode, int enginePlane)
{
    if (inkMode == 0 || inkMode == 2) return enginePlane;
    return enginePlane == 0 ? 3 : (enginePlane <= 3 ? enginePlane - 1 : enginePlane);
}

namespace {

// An unknown code gives -1, which DecodeStream refuses when a raster header needs the plane.
int PlaneOfCode(uint8_t code)
{
    switch (code) {
    case 0x00: return 0;
    case 0x02: return 1;
    case 0x01: return 2;
    case 0x04: return 3;
    case 0x12: return 4;
    case 0x11: return 5;
    case 0x24: return 6;
    default: return -1;
    }
}

// Byte, U16 and U32 do not check the length, so callers ask Has first. The stream is held by
// reference and must outlive the reader.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& s) : s_(s) {}
    bool Has(size_t n) const { return at_ + n <= s_.size(); }
    uint8_t Byte() { return s_[at_++]; }
    unsigned U16()
    {
        // Low byte first: 0x34 0x12 reads as 0x1234.
        const unsigned v = s_[at_] | (s_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(s_[at_ + i]) << (8 * i);
        at_ += 4;
        return v;
    }
    void Skip(size_t n) { at_ += n; }
    bool Done() const { return at_ >= s_.size(); }
    size_t at() const { return at_; }

private:
    const std::vector<uint8_t>& s_;
    size_t at_ = 0;
};

// Unpacks PackBits into exactly `want` bytes; false when the data is short
// or a packet overshoots.
bool Unpack(Reader& r, size_t want, std::vector<uint8_t>* out)
{
    out->clear();
    while (out->size() < want) {
        if (!r.Has(1)) return false;
        // The count byte is signed: 2 copies the next three bytes, -2 (0xFE) repeats the next byte
        // three times, and -128 does nothing.
        const int n = static_cast<int8_t>(r.Byte());
        if (n >= 0) {
            if (!r.Has(static_cast<size_t>(n) + 1)) return false;
            for (int i = 0; i <= n; ++i) out->push_back(r.Byte());
        } else if (n != -128) {
            if (!r.Has(1)) return false;
            const uint8_t b = r.Byte();
            for (int i = 0; i < 1 - n; ++i) out->push_back(b);
        }
    }
    // Each raster line is unpacked on its own, so a packet that runs on into the next line fails
    // here.
    return out->size() == want;
}

}  // namespace

DecodeResult DecodeStream(const std::vector<uint8_t>& stream, int resX, int resY, int bitsPerPixel, int rowBytes,
                          const std::vector<int>& headOffsets)
{
    DecodeResult result;
    Reader r(stream);
    DecodedPage page;
    int64_t y = 0;
    int64_t x = 0;  // pixel columns
    int vUnit = 0;
    int hUnit = 0;
    int colour = -1;    // plane of the old colour select
    bool mono = false;  // the last ink-mode command said monochrome
    bool any = false;
    // Answers a copy of the result with the pages finished so far; the page still open is not in
    // it.
    auto fail = [&result, &r](const char* what) {
        std::ostringstream s;
        s << what << " at byte " << r.at();
        result.error = s.str();
        return result;
    };
    while (!r.Done()) {
        const uint8_t c = r.Byte();
        // Position and monochrome state start afresh on a new page, while the units and the old
        // colour select carry over.
        if (c == 0x0C) {
            result.pages.push_back(std::move(page));
            page = DecodedPage{};
            y = x = 0;
            mono = false;
            any = false;
            continue;
        }
        if (c == 0x0D) {
            x = 0;
            continue;
        }
        if (c != 0x1B || !r.Has(1)) return fail("not a command");
        any = true;
        const uint8_t op = r.Byte();
        if (op == '(') {
            if (!r.Has(3)) return fail("short command");
            const uint8_t sub = r.Byte();
            // These commands carry their payload length, so one that is unknown, or known with
            // another length, can be stepped over without losing the place.
            const unsigned n = r.U16();
            if (!r.Has(n)) return fail("short command");
            if (sub == 'v' && n == 2) {
                y += r.U16();
                ++page.feeds;
            } else if (sub == 'v' && n == 4) {
                y += r.U32();
                ++page.feeds;
            } else if (sub == 'D' && n == 4) {
                if (r.U16() != 14400) return fail("resolution base");
                vUnit = r.Byte();
                hUnit = r.Byte();
            } else if (sub == '\\' && n == 4) {
                if (r.U16() != 1440) return fail("move unit");
                // Moves come in 1/1440 inch and are cut to whole columns: 6 units at 720 dpi are 3
                // columns.
                x += static_cast<int64_t>(r.U16()) * resX / 1440;
            } else if (sub == '$' && n == 4) {
                x = r.U32();
            } else if (sub == 'K' && n == 3) {
                r.Skip(1);
                mono = r.Byte() == 1;
                r.Skip(1);
                ++page.inkModeCommands;
            } else {
                r.Skip(n);
            }
            continue;
        }
        if (op == '\\') {
            if (!r.Has(2)) return fail("short move");
            x += r.U16();
            continue;
        }
        if (op == 'U') {
            r.Skip(1);
            continue;
        }
        if (op == 'r') {
            if (!r.Has(1)) return fail("short colour");
            // A bad code is not reported here but by the next old raster header, which needs a
            // valid plane.
            colour = PlaneOfCode(r.Byte());
            continue;
        }
        if (op == 0x06) continue;
        int plane = 0;
        int compressed = 0;
        int bits = bitsPerPixel;
        unsigned perLine = 0;
        unsigned lines = 0;
        int64_t lineStep = 0;
        int64_t xStep = 1;
        if (op == 'i') {
            if (!r.Has(7)) return fail("short raster header");
            plane = PlaneOfCode(r.Byte());
            compressed = r.Byte();
            bits = r.Byte();
            perLine = r.U16();
            lines = r.U16();
            // The resolution command must have set both units before the first block of this kind,
            // hence the zero checks.
            if (plane < 0 || bits != bitsPerPixel || vUnit == 0 || hUnit == 0) return fail("raster header");
            // Lines of a block are one nozzle pitch apart; pixels of a line
            // are the column phases apart.
            lineStep = static_cast<int64_t>(vUnit) * resY / 14400;
            // Rounded to the nearest column and never below 1, so pixels always advance. At 720
            // dpi a unit of 40 gives (28800 + 7200) / 14400 = 2.
            xStep = std::max<int64_t>(1, (static_cast<int64_t>(hUnit) * resX + 7200) / 14400);
        } else if (op == '.') {
            if (!r.Has(6)) return fail("short raster header");
            compressed = r.Byte();
            const int v = r.Byte();
            const int h = r.Byte();
            lines = r.Byte();
            const unsigned dots = r.U16();
            plane = colour;
            if (plane < 0 || v == 0 || h == 0) return fail("old raster header");
            // The old header brings its own spacings, in 1/3600 inch: 10 at 720 dpi is 2 lines.
            lineStep = static_cast<int64_t>(v) * resY / 3600;
            xStep = std::max<int64_t>(1, (static_cast<int64_t>(h) * resX + 1800) / 3600);
            perLine = (dots + 7) / 8;
        } else {
            return fail("unknown command");
        }
        // The offset holds for this block only and is taken off again below, so feeds keep
        // counting from plane 0. A plane beyond the list has no offset.
        if (static_cast<size_t>(plane) < headOffsets.size()) y += headOffsets[static_cast<size_t>(plane)];
        ++(compressed ? page.packedBlocks : page.rawBlocks);
        if (mono && plane != 0) ++page.colourAfterMono;
        std::vector<uint8_t> data;
        for (unsigned j = 0; j < lines; ++j) {
            if (compressed) {
                if (!Unpack(r, perLine, &data)) return fail("packed data");
            } else {
                if (!r.Has(perLine)) return fail("raw data");
                data.clear();
                for (unsigned i = 0; i < perLine; ++i) data.push_back(r.Byte());
            }
            const int64_t row = y + static_cast<int64_t>(j) * lineStep;
            auto& out = page.rows[plane][row];
            if (out.empty()) out.assign(static_cast<size_t>(rowBytes), 0);
            const int pixels = 8 / bits;
            for (unsigned i = 0; i < perLine * static_cast<unsigned>(pixels); ++i) {
                // The leftmost pixel sits in the highest bits. With 2 bits, pixel 5 is in byte 1
                // at shift 4.
                const unsigned value = (data[i / pixels] >> (8 - bits * (i % pixels + 1))) & ((1u << bits) - 1);
                // Empty pixels are passed over before the range check, so padding past the right
                // edge is no error.
                if (!value) continue;
                const int64_t col = x + static_cast<int64_t>(i) * xStep;
                const int64_t byte = col / pixels;
                if (byte < 0 || byte >= rowBytes) return fail("dot outside the row");
                const int shift = 8 - bits * (static_cast<int>(col % pixels) + 1);
                // A pixel that already holds a dot is counted, not refused; the values are then
                // ORed together.
                if ((out[static_cast<size_t>(byte)] >> shift) & ((1u << bits) - 1)) ++page.doubleDots;
                out[static_cast<size_t>(byte)] =
                    static_cast<uint8_t>(out[static_cast<size_t>(byte)] | (value << shift));
            }
        }
        if (static_cast<size_t>(plane) < headOffsets.size()) y -= headOffsets[static_cast<size_t>(plane)];
        // Each block starts from column 0 unless a move precedes it; y stays put until the next
        // feed.
        x = 0;
    }
    // Bytes after the last form feed make a page only if they held a command.
    if (any) result.pages.push_back(std::move(page));
    return result;
}

// Stops at the first difference, but a count of double dots alone already makes the answer
// non-empty. The decoded rows must be at least as wide as the input lines.
std::string ComparePage(const DecodedPage& page, const Planes& input, int inkMode, int topMarginLines)
{
    std::ostringstream s;
    if (page.doubleDots) s << page.doubleDots << " dots delivered twice; ";
    for (int plane = 0; plane < input.planes; ++plane) {
        // In modes other than 0 and 2, engine plane 0 reads the caller's plane 3, so the input
        // needs at least four planes.
        const int source = MapPlane(inkMode, plane);
        const auto it = page.rows.find(plane);
        for (int line = 0; line < input.lines; ++line) {
            const uint8_t* want = input.Line(source, line);
            const std::vector<uint8_t>* got = nullptr;
            if (it != page.rows.end()) {
                const auto row = it->second.find(line + topMarginLines);
                if (row != it->second.end()) got = &row->second;
            }
            for (int b = 0; b < input.bytesPerLine; ++b) {
                const uint8_t g = got ? (*got)[static_cast<size_t>(b)] : 0;
                if (g != want[b]) {
                    s << "plane " << plane << " line " << line << " byte " << b << ": got " << int(g) << " want "
                      << int(want[b]);
                    return s.str();
                }
            }
            if (got)
                for (size_t b = static_cast<size_t>(input.bytesPerLine); b < got->size(); ++b)
                    if ((*got)[b]) {
                        s << "plane " << plane << " line " << line << ": dots right of the line";
                        return s.str();
                    }
        }
        // The loop above looks only at rows of the page; this one finds stray dots in the margin
        // or below the last line.
        if (it != page.rows.end())
            for (const auto& [row, bytes] : it->second) {
                const int64_t line = row - topMarginLines;
                if (line >= 0 && line < input.lines) continue;
                for (uint8_t b : bytes)
                    if (b) {
                        s << "plane " << plane << ": dots on paper row " << row << " outside the page";
                        return s.str();
                    }
            }
    }
    return s.str();
}

}  // namespace wvtest
