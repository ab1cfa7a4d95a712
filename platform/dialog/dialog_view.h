#pragma once
// The seam between the dialog model and a view of it. The model (a dialog
// and its controls) is the back end's; a view shows it and feeds the user's
// actions back: the headless driver of the tests, or the window plug-in
// loaded at run time. Across that seam only virtual calls and the plain
// records below pass, so a plug-in links nothing of the back end.
#include "platform/dialog/dialog_template.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vbdlg {

inline constexpr int32_t kViewAbiVersion = 1;

// Modal results and message-box answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kModalFailed = -1;
inline constexpr unsigned kMbOk = 0;

// Notification codes (high word of a command's wParam).
inline constexpr int kBnClicked = 0;
inline constexpr int kCbnSelChange = 1;
inline constexpr int kCbnDropDown = 7;
inline constexpr int kEnKillFocus = 0x200;

// Scroll codes of a slider's horizontal-scroll message.
inline constexpr int kSbLineStep = 1;
inline constexpr int kSbPageStep = 3;
inline constexpr int kSbThumbTrack = 5;
inline constexpr int kSbEndScroll = 8;

// Virtual keys the dialogs look at.
enum VirtualKey : int {
    kVkBack = 8,
    kVkTab = 9,
    kVkReturn = 13,
    kVkShift = 16,
    kVkEscape = 27,
    kVkSpace = 32,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
    kVkNumpadMinus = 109,
    kVkMinus = 189,
};

inline uint32_t MakeWParam(int low, int high)
{
    return (static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu);
}

struct FontSpec {
    std::string_view name;
    int pointSize = 8;
};

// Dialog base units of a font in pixels: the average character width and
// the character height. x px = x du * width / 4, y px = y du * height / 8.
struct BaseUnits {
    int width = 6;
    int height = 13;
};
inline int DuToPxX(int du, const BaseUnits& b) { return (du * b.width + 2) / 4; }
inline int DuToPxY(int du, const BaseUnits& b) { return (du * b.height + 4) / 8; }

struct ComboItem {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    int overlay = 0;
    int indent = 0;
};

// What a view shows of one control.
struct ControlState {
    const ControlTemplate* source = nullptr;
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool digitsOnly = false;
    // Combos.
    std::vector<ComboItem> items;
    int selection = -1;
    int droppedWidth = 0;            // px; 0 as wide as the combo
    const Bitmap* images = nullptr;  // image list, imageWidth px an image
    int imageWidth = 0;
    // Sliders and up-down controls.
    int rangeMin = 0;
    int rangeMax = 100;
    int position = 0;
    int tickFrequency = 1;
    int lineSize = 1;
    int pageSize = 1;
    int buddy = -1;  // index of the buddy control
    // Bitmap buttons: up, pressed, focused, disabled.
    std::array<const Bitmap*, 4> bitmaps{};
};

class DialogView;

// A control's place in dialog units as the window shows it: an up-down that
// sits at its buddy's right edge takes the buddy's height and the right end
// of its width.
struct RectDu {
    int x = 0, y = 0, w = 0, h = 0;
};
inline RectDu PlacedRect(std::span<const ControlTemplate> controls, std::size_t index)
{
    const ControlTemplate& c = controls[index];
    RectDu r{c.x, c.y, c.w, c.h};
    const bool alignsRight = c.kind == ControlKind::UpDown && (c.style & kAlignRight) != 0 && index > 0;
    if (alignsRight) {
        const ControlTemplate& buddy = controls[index - 1];
        r = {buddy.x + buddy.w - c.w, buddy.y, c.w, buddy.h};
    } else if (index + 1 < controls.size()) {
        const ControlTemplate& next = controls[index + 1];
        if (next.kind == ControlKind::UpDown && (next.style & kAlignRight) != 0) r.w = c.w - next.w;
    }
    return r;
}

// The model side, as a view drives it.
class DialogSurface {
public:
    virtual const DialogTemplate& Template() const = 0;
    virtual std::string Caption() const = 0;
    virtual std::size_t ControlCount() const = 0;
    virtual const ControlState& ControlAt(std::size_t index) const = 0;
    virtual int FocusIndex() const = 0;  // -1: none
    // Counts every change a view must show.
    virtual uint64_t Revision() const = 0;
    virtual bool RedrawEnabled() const = 0;

    // Runs the dialog's initialisation with the view in place; false when the
    // dialog ended during it.
    virtual bool Initialize(DialogView& view) = 0;
    // The user's actions, by control index.
    virtual void Click(std::size_t index) = 0;
    virtual void SelectItem(std::size_t index, int item) = 0;
    virtual void DropDown(std::size_t index) = 0;
    virtual void Focus(std::size_t index) = 0;
    // A key press: virtual key, the character it types (0: none), Shift.
    virtual void KeyDown(int virtualKey, char32_t character, bool shift) = 0;
    virtual void Slide(std::size_t index, int position, int scrollCode) = 0;
    virtual void Step(std::size_t index, int delta) = 0;  // an up-down arrow
    virtual void CloseBox() = 0;
    virtual void Command(int id) = 0;  // a command without a focus change

    virtual bool Ended() const = 0;
    virtual int Result() const = 0;

protected:
    ~DialogSurface() = default;
};

// The view side: shows a dialog modally, shows message boxes and measures
// text in the dialog's font.
class DialogView {
public:
    // The modal result, or kModalFailed when the dialog cannot be shown.
    virtual int RunModal(DialogSurface& dialog) = 0;
    virtual int MessageBox(DialogSurface* owner, std::string_view text, std::string_view caption, unsigned type) = 0;
    virtual BaseUnits Units(const FontSpec& font) = 0;
    virtual int TextWidth(const FontSpec& font, std::string_view text) = 0;
    // The model changed while redrawing is on (or was switched back on).
    virtual void Repaint(DialogSurface& dialog, bool erase) = 0;
    virtual void Release() = 0;

protected:
    ~DialogView() = default;
};

// The plug-in's one entry point.
using CreateViewFn = DialogView* (*)(int32_t abiVersion);
inline constexpr const char* kCreateViewSymbol = "VbCreateDialogView";

}  // namespace vbdlg
