#pragma once
// The dialog model: a modal dialog built from a template in dialog units,
// its controls and their state, the notifications the dialog code handles,
// data exchange, message boxes, redraw switching, focus and key state and
// text extents. The dialog code speaks only to this class; a view
// (DialogView) shows it and feeds the user's actions in.
#include "platform/dialog/dialog_view.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vbdlg {

class Dialog;

// Moves values between the dialog's members and its controls: to the
// controls when the dialog opens, from them on OK.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool save) : dialog_(dialog), save_(save) {}
    bool saving() const { return save_; }
    bool failed() const { return failed_; }

    // A combo's current index (-1 none).
    void ComboIndex(int id, int32_t& value);
    // An edit's text as a decimal integer; a text that is not one shows
    // "Please enter an integer." and fails the exchange.
    void Integer(int id, int32_t& value);

private:
    Dialog& dialog_;
    bool save_;
    bool failed_ = false;
};

// A key-down message as the dialog's pre-translation sees it.
struct KeyMessage {
    int virtualKey = 0;
    char32_t character = 0;
    bool shift = false;
};

class Dialog : public DialogSurface {
public:
    Dialog(int templateId, const ResourceTable& resources);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally through the current view: its result (1 OK,
    // 2 Cancel), or -1 when it cannot be shown (no template, no view).
    int DoModal();

    // ---- What the dialog classes override ----------------------------------
    virtual bool OnInitDialog();  // runs the data exchange to the controls
    virtual void OnOK();          // data exchange from the controls, then end with 1
    virtual void OnCancel();      // end with 2
    // wParam: low word control id, high word notification code. The default
    // runs the message map (OnCommandMap), then OK for id 1 and Cancel for
    // id 2. Answers true when handled.
    virtual bool OnCommand(uint32_t wParam, intptr_t lParam);
    virtual bool OnCommandMap(int id, int code);
    virtual void DoDataExchange(DataExchange& dx);
    // Key-down messages before the dialog's own keyboard handling; true
    // swallows the key.
    virtual bool PreTranslateMessage(const KeyMessage& key);
    virtual void OnHScroll(int sliderId, int scrollCode, int position);

    // ---- The framework's services for the dialog code --------------------
    bool UpdateData(bool save);
    void EndDialog(int result);
    int MessageBox(std::string_view text, unsigned type = kMbOk);
    void SetWindowText(std::string_view text);
    bool HasControl(int id) const;
    void SetItemText(int id, std::string_view text);
    std::string ItemText(int id) const;
    // The text into dst (cut to fit, terminated); its length.
    int ItemText(int id, std::span<char> dst) const;
    void SetItemInt(int id, int value);
    void EnableItem(int id, bool enable);
    void SetDigitsOnly(int id, bool on);
    bool DigitsOnly(int id) const;
    int FocusId() const;  // -1: none
    void SetFocusTo(int id);
    // Key state during a key message (Shift held).
    bool KeyDownNow(int virtualKey) const;
    void SetRedraw(bool on);
    void Invalidate(bool erase);
    // Width in pixels of text in the dialog's font.
    int TextWidth(std::string_view text);
    BaseUnits Units();

    // Combos (drop-down lists and those with images).
    int ComboAdd(int id, std::string_view text);
    int ComboInsert(int id, int index, const ComboItem& item);
    int ComboCount(int id) const;
    int ComboSelection(int id) const;
    // Answers the index, or -1 (and no selection) for one out of range.
    int ComboSelect(int id, int index);
    std::optional<ComboItem> ComboItemAt(int id, int index) const;
    bool ComboSetItem(int id, int index, const ComboItem& item);
    void ComboSetDroppedWidth(int id, int pixels);
    int ComboDroppedWidth(int id) const;
    void ComboSetImages(int id, const Bitmap* images, int imageWidth);

    // Sliders.
    void SliderSetRange(int id, int low, int high);
    void SliderSetTicks(int id, int frequency);
    void SliderSetPageSize(int id, int size);
    void SliderSetLineSize(int id, int size);
    void SliderSetPos(int id, int position);  // kept inside the range
    int SliderPos(int id) const;

    // Up-down controls with an integer buddy.
    void UpDownSetRange(int id, int low, int high);
    // The buddy's text as a position: nullopt when it is no number or lies
    // outside the range.
    std::optional<int> UpDownPos(int id) const;
    void UpDownSetPos(int id, int position);

    // Bitmap buttons: the bitmaps <text>U, D, F and X of the button's text.
    bool LoadButtonBitmaps(int id);

    const Bitmap* FindBitmap(std::string_view name) const;
    const DialogTemplate* dialogTemplate() const { return template_; }

    // ---- DialogSurface ------------------------------------------------------
    const DialogTemplate& Template() const override;
    std::string Caption() const override { return caption_; }
    std::size_t ControlCount() const override { return controls_.size(); }
    const ControlState& ControlAt(std::size_t index) const override { return controls_[index]; }
    int FocusIndex() const override { return focus_; }
    uint64_t Revision() const override { return revision_; }
    bool RedrawEnabled() const override { return redrawOff_ == 0; }
    bool Initialize(DialogView& view) override;
    void Click(std::size_t index) override;
    void SelectItem(std::size_t index, int item) override;
    void DropDown(std::size_t index) override;
    void Focus(std::size_t index) override;
    void KeyDown(int virtualKey, char32_t character, bool shift) override;
    void Slide(std::size_t index, int position, int scrollCode) override;
    void Step(std::size_t index, int delta) override;
    void CloseBox() override;
    void Command(int id) override;
    bool Ended() const override { return ended_; }
    int Result() const override { return result_; }

    // Index of the control with that id, or -1.
    int IndexOf(int id) const;
    // Repaints the view asked for while redrawing was on (for tests).
    int paintCount() const { return paints_; }

private:
    ControlState* Find(int id);
    const ControlState* Find(int id) const;
    void Changed();
    void MoveFocus(int index);
    void NextTabStop(bool backwards);
    bool Usable(std::size_t index) const;
    void TypeCharacter(ControlState& edit, char32_t character);
    void StepUpDown(std::size_t index, int delta);
    void SendCommand(int id, int code);

    const ResourceTable& resources_;
    const DialogTemplate* template_ = nullptr;
    std::string caption_;
    std::vector<ControlState> controls_;
    DialogView* view_ = nullptr;
    int focus_ = -1;
    bool selectAllOnType_ = false;
    bool shiftDown_ = false;
    int redrawOff_ = 0;
    uint64_t revision_ = 0;
    int paints_ = 0;
    bool ended_ = false;
    int result_ = 0;
};

// Raises a value below low to low and lowers one above high to high.
void ClampValue(int32_t& value, int32_t low, int32_t high);
// Up to maxChars characters of text as a decimal integer with an optional
// sign and leading blanks; no number gives 0, a number too large for 32 bits
// the nearest 32-bit value.
int32_t ParseDecimal(std::string_view text, std::size_t maxChars);

}  // namespace vbdlg
