#pragma once
// A view without a window, for tests: each dialog that opens runs the next
// queued script, which selects, drops down, types, tabs, clicks and reads
// the controls as a user would see them. Message boxes are recorded and
// answered OK. Text is measured as 6 pixels a character and the dialog base
// units are 6 x 13 pixels whatever the font.
#include "platform/dialog/dialog_view.h"

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vbdlg {

inline constexpr int kHeadlessCharWidth = 6;

class HeadlessSession {
public:
    explicit HeadlessSession(DialogSurface& dialog) : dialog_(dialog) {}

    // Actions, by control id.
    void Select(int id, int item);
    void DropDown(int id);
    void Click(int id);
    void Focus(int id);
    // Focuses the edit and types the text key by key (Shift for capitals).
    void Type(int id, std::string_view text);
    void Key(int virtualKey, char32_t character = 0, bool shift = false);
    void Tab(bool backwards = false) { Key(kVkTab, 0, backwards); }
    void Enter() { Key(kVkReturn, '\r'); }
    void Escape() { Key(kVkEscape, 0x1B); }
    void Close() { dialog_.CloseBox(); }
    void Slide(int id, int position);
    void Step(int id, int delta);
    void Command(int id) { dialog_.Command(id); }

    // What the user sees.
    bool Has(int id) const { return Index(id) >= 0; }
    const ControlState& Control(int id) const;
    std::string Text(int id) const { return Control(id).text; }
    int Selection(int id) const { return Control(id).selection; }
    int ItemCount(int id) const { return static_cast<int>(Control(id).items.size()); }
    std::string ItemText(int id, int item) const;
    int ItemImage(int id, int item) const;
    int Position(int id) const { return Control(id).position; }
    int FocusId() const;
    std::string Caption() const { return dialog_.Caption(); }
    bool Ended() const { return dialog_.Ended(); }
    int Result() const { return dialog_.Result(); }
    DialogSurface& surface() { return dialog_; }

private:
    int Index(int id) const;
    std::size_t Require(int id) const;
    DialogSurface& dialog_;
};

class HeadlessDriver final : public DialogView {
public:
    using Script = std::function<void(HeadlessSession&)>;

    // The script of the next dialog to open (nested dialogs take the next).
    void Then(Script script) { scripts_.push_back(std::move(script)); }
    // The next dialog cannot be shown: its modal run answers -1.
    void FailNext() { scripts_.push_back(nullptr); }

    const std::vector<std::string>& messages() const { return messages_; }
    void ClearMessages() { messages_.clear(); }
    int opened() const { return opened_; }
    // Dialogs that opened without a script, or whose script left them open
    // (those end as cancelled).
    int unexpected() const { return unexpected_; }
    int pendingScripts() const { return static_cast<int>(scripts_.size()); }

    int RunModal(DialogSurface& dialog) override;
    int MessageBox(DialogSurface* owner, std::string_view text, std::string_view caption, unsigned type) override;
    BaseUnits Units(const FontSpec& font) override;
    int TextWidth(const FontSpec& font, std::string_view text) override;
    void Repaint(DialogSurface& dialog, bool erase) override;
    void Release() override {}

private:
    std::deque<Script> scripts_;
    std::vector<std::string> messages_;
    int opened_ = 0;
    int unexpected_ = 0;
};

}  // namespace vbdlg
