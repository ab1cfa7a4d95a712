/*
 * Turns a requested page size in points into the Engine's media size, margins, scan flags and
 * raster dimensions. The size is first enlarged or raised to the table's minimum, then oriented,
 * given margins, capped at the table's media size and converted to pixels, from which the row
 * length follows. All of it happens on copies that are written back together at the end, so a
 * refused page leaves both the Engine and the host's size record as they were. Table margins count
 * in 1/720 inch and are scaled to the Engine's resolution on the way.
 */
#include "host/page_geometry.h"

#include "host/job_parameter_store.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vbhost {
namespace {

constexpr float kPointsPerInch = 72.0f;
constexpr float kMarginUnit = 720.0f;  // table margins are in 1/720 inch
constexpr int32_t kPreviewTopMargin = 270;
constexpr float kBottomMarginSheet = 90.0f;

// The allowance MarginMode adds to each side of the requested size.
float MarginAllowance(int32_t marginMode)
{
    if (marginMode == 2) return 9.0f;
    if (marginMode == 3) return 15.0f;
    return 0.0f;
}

bool IsRollSlot(int32_t inputSlot) { return inputSlot == 1 || inputSlot == 3; }

// Truncates toward zero, clamped to the int32 range (valid tables never reach
// the clamp).
int32_t TruncateToInt(float v)
{
    if (!std::isfinite(v)) return 0;
    const double d = std::trunc(static_cast<double>(v));
    if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// A raster extent of at least one pixel that fits an int, or nothing.
bool RasterPixels(float v, int32_t& out)
{
    // Written so that the cast below is always defined. An extent of 0.9 is refused, and 5940.7
    // becomes 5940.
    if (!std::isfinite(v) || v < 1.0f || static_cast<double>(v) >= 2147483647.0) return false;
    out = static_cast<int32_t>(v);
    return true;
}

struct Margins {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

// Margins (1/720 inch) of a page without MarginMode: the table's, with room
// for a portrait page wider than the printable width, placed by the table's
// offset mode.
Margins TableMargins(const EngineTable& t, float x, float y, float lx, float ly, int32_t bottomOption,
                     int32_t inputSlot)
{
    const float e100 = t.leftMargin, e102 = t.topMargin, e104 = t.rightMargin, e106 = t.bottomMargin;
    Margins m;
    if (x > lx && y > lx && y > x) {
        // The excess is what the page has beyond the printable width plus side margins. With x
        // 6120 and lx 6000 it is 120: mode -1 puts all of it on the right, and mode 0 adds 60 to
        // each side.
        const float excess = x - lx;
        const int32_t mode = t.horizontalOffsetMode;
        if (mode == -1) {
            m.left = e100;
            m.right = excess + e104;
        } else if (mode == 0) {
            const float c = excess * 0.5f;
            m.left = e100 + c;
            m.right = e104 + c;
        } else {
            m.left = static_cast<float>(mode) + e100;
            m.right = excess + static_cast<float>(mode) + e104;
        }
    } else {
        m.left = e100;
        m.right = e104;
    }
    m.top = e102;
    // The first match wins: a page longer than the table allows puts its excess in the bottom
    // margin, then option 1 copies the right margin, and only then does the input slot decide.
    if (y > ly)
        m.bottom = y - ly + e106;
    else if (bottomOption == 1)
        m.bottom = m.right;
    else
        m.bottom = (inputSlot == 0 || inputSlot == 2) ? kBottomMarginSheet : e106;
    return m;
}

}  // namespace

// Picks whether the page keeps its width across the scan or is turned, testing against limit in
// table resolution units. The result goes both to the Engine and back into size, so a second call
// starts from the first one's outcome.
void ChooseOrientation(Engine& engine, float size[2], int32_t tableResX, int32_t tableResY, float limit,
                       int32_t orientation)
{
    const float w = size[0];
    const float h = size[1];
    // The division is in whole numbers: 720 gives 10 units per point, so a width of 612 becomes
    // 6120.
    const float a = static_cast<float>(tableResX / 72) * w;
    const float b = static_cast<float>(tableResY / 72) * h;
    float mediaW = w, mediaH = h;
    int32_t longEdge = 0, leading = 0;
    if (orientation == 1 || orientation == 3) {
        if (b > limit && a <= limit) {
            longEdge = 1;
            leading = 1;
        } else {
            mediaW = h;
            mediaH = w;
        }
    } else if (w > h) {
        if (a <= limit) {
            longEdge = 1;
            leading = 1;
        } else {
            mediaW = h;
            mediaH = w;
            leading = 1;
        }
    }
    engine.mediaWidth = mediaW;
    engine.mediaHeight = mediaH;
    engine.longEdgeScan = longEdge;
    engine.originLeadingEdge = leading;
    size[0] = mediaW;
    size[1] = mediaH;
}

int32_t PageByteWidth(int32_t bitsPerColor, int32_t pixelWidth, int32_t colorModel)
{
    if (pixelWidth < 0 || bitsPerColor < 0) return -1;
    int64_t bytes = 0;
    if (bitsPerColor == 8) {
        // One byte per pixel, rounded up to a multiple of 8 and at least 32: 5945 pixels take 5952
        // bytes.
        bytes = std::max<int64_t>((static_cast<int64_t>(pixelWidth) + 7) / 8 * 8, 32);
    } else {
        const int64_t bits = std::max<int64_t>(static_cast<int64_t>(bitsPerColor) * pixelWidth, 32);
        // Packed rows fill whole 32-bit words: 5945 pixels at 1 bit need 186 words, or 744 bytes,
        // and the colour factor below makes that 2976 for model 3. The 64-bit arithmetic keeps the
        // product from overflowing before the range check.
        bytes = (bits + 31) / 32 * 4;
    }
    if (colorModel == 2 || colorModel == 3) bytes *= 4;
    if (bytes > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(bytes);
}

bool ComputePageGeometry(const PageSetupContext& context, Engine& engine, float width, float height,
                         int32_t orientation, const EngineTable& t, ParamExchange* exchange)
{
    if (!std::isfinite(width) || !std::isfinite(height)) return false;
    // Phrased as "not greater than zero" so that NaN fails as well; both values are divisors
    // below.
    if (!(engine.resolutionX > 0.0f) || !(engine.resolutionY > 0.0f)) return false;
    const JobStore& store = context.store;
    // Only the low byte counts, read as signed: 258 becomes 2, while 255 becomes -1 and so takes
    // the table margins.
    const int32_t marginMode = static_cast<int8_t>(store.GetParam(JobParam::MarginMode) & 0xFF);
    const int32_t inputSlot = store.GetParam(JobParam::InputSlot);

    // Worked on copies: nothing changes unless the page is usable.
    Engine e = engine;
    HostPageSize* hostSize = exchange != nullptr ? exchange->pageSize : nullptr;
    HostPageSize size = hostSize != nullptr ? *hostSize : HostPageSize{};
    const float sx = kMarginUnit / e.resolutionX;
    const float sy = kMarginUnit / e.resolutionY;

    float w = width, h = height;
    size.marginMode = marginMode;
    if (marginMode > 0) {
        // Added once to each dimension: in mode 2 a 612 by 792 page goes on as 621 by 801, and the
        // host's record keeps both sizes.
        const float a = MarginAllowance(marginMode);
        size.width = w;
        size.length = h;
        size.paperWidth = w + a;
        size.paperLength = h + a;
        e.mediaWidth = w + a;
        e.mediaHeight = h + a;
        w += a;
        h += a;
    }
    w = std::max(w, static_cast<float>(t.minMediaWidth));
    h = std::max(h, static_cast<float>(t.minMediaHeight));

    // Summed in 64 bits because three large table values could overflow an int32.
    const float lx = static_cast<float>(static_cast<int64_t>(t.printableWidth) + t.leftMargin + t.rightMargin);
    const float ly = static_cast<float>(static_cast<int64_t>(t.printableHeight) + t.topMargin + t.bottomMargin);
    float media[2] = {w, h};
    ChooseOrientation(e, media, t.resolutionX, t.resolutionY, lx, orientation);
    const float x = static_cast<float>(t.resolutionX / 72) * media[0];
    const float y = static_cast<float>(t.resolutionY / 72) * media[1];

    Margins m;
    if (marginMode > 0) {
        // m stays zero in this branch, so the raster loses nothing to margins unless the numeric
        // option below adds the table's bottom margin.
        e.marginLeft = 0;
        e.marginTop = (IsRollSlot(inputSlot) && context.previewNumber == 0) ? kPreviewTopMargin : 0;
    } else {
        m = TableMargins(t, x, y, lx, ly, store.GetParam(JobParam::BottomMarginOption), inputSlot);
        // Dividing by sy turns 1/720 inch into pixels: at 360 dpi sy is 2, so a margin of 90
        // becomes 45.
        e.marginTop = TruncateToInt(m.top / sy);
        e.marginLeft = TruncateToInt(m.left / sx);
    }

    // Starts from the size the first call left. Its flags replace the earlier ones, while x and y
    // keep their values from before.
    ChooseOrientation(e, media, t.resolutionX, t.resolutionY, lx, orientation);
    float horizontal = m.left + m.right;
    float vertical = m.top + m.bottom;
    const int32_t numeric = store.GetParam(JobParam::NumericOption);
    const float longSide = std::max(media[0], media[1]);
    // Turns an upright page when the option, in points, is at least its long side: with 800, a 612
    // by 792 page becomes 792 by 612. The margins turn along, so the table's bottom margin now
    // counts across.
    if (numeric != 0 && x < y && static_cast<float>(numeric) >= longSide) {
        const float shortSide = std::min(media[0], media[1]);
        media[0] = longSide;
        media[1] = shortSide;
        e.mediaWidth = longSide;
        e.mediaHeight = shortSide;
        e.longEdgeScan = 1;
        e.originLeadingEdge = 0;
        horizontal = m.left + static_cast<float>(t.bottomMargin);
        vertical = m.top + m.right;
    }
    // The cap limits only the raster; the Engine's mediaWidth and mediaHeight keep the uncapped
    // size.
    w = std::min(media[0], static_cast<float>(t.mediaWidth));
    h = std::min(media[1], static_cast<float>(t.mediaHeight));

    int32_t pixelWidth = 0, pixelHeight = 0;
    // At 360 dpi a width of 612 points is 3060 pixels; side margins totalling 180 take off 90,
    // leaving 2970.
    if (!RasterPixels(w * e.resolutionX / kPointsPerInch - horizontal / sx, pixelWidth)) return false;
    if (!RasterPixels(h * e.resolutionY / kPointsPerInch - vertical / sy, pixelHeight)) return false;
    const int32_t byteWidth = PageByteWidth(e.bitsPerColor, pixelWidth, e.colorModel);
    if (byteWidth < 0) return false;
    e.pixelWidth = pixelWidth;
    e.pixelHeight = pixelHeight;
    e.byteWidth = byteWidth;
    e.bandHeight = t.bandHeight;
    e.mirrored = t.mirrored;
    // For model 3 the Engine keeps the invert value it had.
    if (e.colorModel != 3) e.invert = t.invert;

    engine = e;
    if (hostSize != nullptr) *hostSize = size;
    return true;
}

}  // namespace vbhost
