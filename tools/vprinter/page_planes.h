#pragma once
// The dot planes of one page as the virtual printer rebuilds them: up to
// eight ink planes of dot codes (0 no dot, 1 to 3 dot sizes), addressed in
// the units the page set-up chose. Rows are made when a dot first lands in
// them, so a page that is mostly blank costs little.
#include <cstdint>
#include <span>
#include <vector>

namespace vprinter {

inline constexpr int kMaxPlanes = 8;
// Largest page the printer takes, in dots and lines; dots beyond are dropped
// and counted.
inline constexpr int64_t kMaxPageDots = 1 << 16;
inline constexpr int64_t kMaxPageLines = 1 << 17;
// Memory the dots of one page may take (a dot a byte); dots that would need
// more are dropped and counted, so that a hostile stream cannot exhaust it.
inline constexpr int64_t kMaxPageBytes = int64_t{1} << 30;

// What the page set-up commands said (zero until they arrive).
struct PageSetup {
    int32_t unitBase = 0;        // base of ESC ( U, 2880 when sent
    int32_t unitPage = 0;        // page unit: 1 / unitPage inch
    int32_t unitVertical = 0;    // vertical unit: 1 / unitVertical inch
    int32_t unitHorizontal = 0;  // horizontal unit: 1 / unitHorizontal inch
    int32_t pageLength = 0;      // ESC ( C, in page units
    int32_t topMargin = 0;       // ESC ( c, in page units
    int32_t bottomMargin = 0;
    int32_t paperWidth = 0;  // ESC ( S, in page units
    int32_t paperLength = 0;
    int32_t colorMode = 0;      // ESC ( K of the page set-up: 1 grey, 2 colour
    int32_t direction = -1;     // ESC U: 0 bidirectional, 1 unidirectional
    bool graphicsMode = false;  // ESC ( G seen
};

// The plane of a colour code of the newer raster header (and of the older
// colour selection, whose codes are the same for planes 0 to 3); -1 for a code
// no plane has. Light inks use bit 4 (0x10) or bit 5 (0x20) with the colour.
int PlaneOfColourCode(uint8_t code);

class PagePlanes {
public:
    void Clear();

    // Sets the dot at (x, y) of plane to code (a non-zero code overrides, a
    // zero code leaves what is there: passes only add ink). Out of range
    // positions are counted in droppedDots().
    void PutDot(int plane, int64_t y, int64_t x, uint8_t code);

    // Dots of one raster line: `count` dots from x on, packed msb first with
    // bitsPerDot (1 or 2) bits each; `xStep` dots between successive dots (the
    // column phases of a pass).
    void PutRow(int plane, int64_t y, int64_t x, int64_t xStep, std::span<const uint8_t> packed, int64_t count,
                int bitsPerDot);

    uint8_t DotAt(int plane, int64_t y, int64_t x) const;
    // The dot codes of row y of plane from x 0 on, as far as dots were set
    // in it (empty when none were).
    std::span<const uint8_t> Row(int plane, int64_t y) const;
    // Extent of the dots set so far (0 when no dot was set).
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    int64_t DotCount(int plane) const;
    uint64_t droppedDots() const { return dropped_; }
    bool PlaneUsed(int plane) const;

private:
    std::vector<std::vector<uint8_t>> rows_[kMaxPlanes];  // rows_[plane][y][x]
    int64_t width_ = 0;
    int64_t height_ = 0;
    int64_t bytes_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace vprinter
