#pragma once
// Dialog templates and bitmaps: the resources a modal dialog of the dialog
// model is built from. Positions and sizes are in dialog units: a quarter of
// the font's average character width across, an eighth of its height down.
// Plain data only: the view plug-in reads these records as they stand.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vbdlg {

enum class ControlKind : int32_t {
    PushButton,
    DefaultPushButton,
    BitmapButton,  // owner-drawn push button showing one of four bitmaps
    GroupBox,
    Static,
    Separator,  // sunken frame one unit high
    Edit,
    UpDown,     // steps an integer buddy edit (the preceding control)
    Slider,     // horizontal trackbar
    DropList,   // drop-down list combo
    ComboBoxEx  // drop-down list combo whose items carry images
};

// Style bits of a control.
enum ControlStyle : uint32_t {
    kTabStop = 1u << 0,
    kHidden = 1u << 1,
    kDisabled = 1u << 2,
    kCentre = 1u << 3,
    kRight = 1u << 4,
    kWrap = 1u << 5,
    kBorder = 1u << 6,
    kAutoHScroll = 1u << 7,
    kVScroll = 1u << 8,
    kAutoTicks = 1u << 9,
    kDigitsOnly = 1u << 10,
    kSetBuddyInt = 1u << 11,  // up-down writes its position into the buddy
    kAlignRight = 1u << 12,   // up-down sits at the buddy's right edge
    kArrowKeys = 1u << 13,    // up-down follows the buddy's arrow keys
};

struct ControlTemplate {
    int32_t id = -1;  // -1: a control nothing addresses
    ControlKind kind = ControlKind::Static;
    int32_t x = 0, y = 0, w = 0, h = 0;  // dialog units; a combo's h is its dropped list
    const char* text = "";
    uint32_t style = 0;
};

struct DialogTemplate {
    int32_t id = 0;
    int32_t w = 0, h = 0;  // dialog units
    const char* caption = "";
    const char* fontName = "Tahoma";
    int32_t pointSize = 8;
    bool systemMenu = true;                     // a close box
    std::span<const ControlTemplate> controls;  // in tab order
};

// A bitmap resource: rows top down, 0xRRGGBB a pixel.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Where a dialog finds its template and bitmaps.
struct ResourceTable {
    const DialogTemplate* (*findTemplate)(int32_t id) = nullptr;
    const Bitmap* (*findBitmap)(std::string_view name) = nullptr;  // by name or "#<number>"
};

}  // namespace vbdlg
