/*
 * Holds the state of a dialog's controls and turns user actions and program calls into changes of
 * it, leaving all drawing to a view. The constructor takes the starting values from a template;
 * DoModal hands the dialog to the view, and Initialize, given that view, fills the fields and
 * places the focus. User actions such as Click, SelectItem and DropDown check that the control is
 * usable, move the focus and send a command through OnCommand, which can end the dialog by way of
 * OnOK or OnCancel. Visible changes go through Changed, which counts a revision and asks the view
 * to repaint.
 */
#include "platform/dialog/dialog_model.h"

#include "platform/dialog/dialog_runtime.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace vbdlg {
namespace {

// The kinds that take kBnClicked from a click, and from Enter or Space while they hold the focus.
bool IsButton(ControlKind kind)
{
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
           kind == ControlKind::BitmapButton;
}

bool IsCombo(ControlKind kind) { return kind == ControlKind::DropList || kind == ControlKind::ComboBoxEx; }

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A whole text as a decimal integer (blanks around it allowed).
std::optional<int64_t> StrictInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Ten digits reach 9999999999 at most, which int64_t holds, so the loop cannot overflow.
    // Leading zeros count towards the ten. The caller still has to check the narrower 32-bit
    // range.
    if (text.empty() || text.size() > 10) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string Decimal(int value) { return std::to_string(value); }

}  // namespace

// The high bound is applied last, so it wins when low is greater than high.
void ClampValue(int32_t& value, int32_t low, int32_t high)
{
    if (value < low) value = low;
    if (value > high) value = high;
}

// Reads a leading number and ignores what follows it: "12abc" gives 12, and "abc" or an empty text
// gives 0. Blanks and the sign count towards maxChars, so " -123" with maxChars 3 gives -1.
int32_t ParseDecimal(std::string_view text, std::size_t maxChars)
{
    text = text.substr(0, std::min(text.size(), maxChars));
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Holding the value at 2^40 keeps the next multiplication within int64_t, yet stays beyond
        // the 32-bit range, so the final clamp still saturates: twenty nines give INT32_MAX.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- Data exchange ----------------------------------------------------------

void DataExchange::ComboIndex(int id, int32_t& value)
{
    // After one field has failed, the later ones are skipped, so the user sees a single message
    // and the focus stays on the field that caused it.
    if (failed_) return;
    if (save_) {
        value = dialog_.ComboSelection(id);
    } else {
        dialog_.ComboSelect(id, value);
    }
}

void DataExchange::Integer(int id, int32_t& value)
{
    if (failed_) return;
    if (!save_) {
        dialog_.SetItemInt(id, value);
        return;
    }
    // The variable is written only once the text has passed both checks; on failure it keeps its
    // old value. 2147483648 passes StrictInteger but is refused here.
    const auto parsed = StrictInteger(dialog_.ItemText(id));
    if (!parsed || *parsed < INT32_MIN || *parsed > INT32_MAX) {
        dialog_.MessageBox("Please enter an integer.");
        dialog_.SetFocusTo(id);
        failed_ = true;
        return;
    }
    value = static_cast<int32_t>(*parsed);
}

// ---- Dialog -----------------------------------------------------------------

Dialog::Dialog(int templateId, const ResourceTable& resources) : resources_(resources)
{
    // The template is referred to, not copied: each control's source points into it, so it must
    // outlive the dialog. An unknown template leaves the dialog without controls, and DoModal then
    // answers kModalFailed.
    if (resources_.findTemplate != nullptr) template_ = resources_.findTemplate(templateId);
    if (template_ == nullptr) return;
    caption_ = template_->caption;
    controls_.reserve(template_->controls.size());
    for (const ControlTemplate& t : template_->controls) {
        ControlState c;
        c.source = &t;
        c.text = t.text;
        c.enabled = (t.style & kDisabled) == 0;
        c.visible = (t.style & kHidden) == 0;
        c.digitsOnly = (t.style & kDigitsOnly) != 0;
        if (t.kind == ControlKind::UpDown) {
            c.rangeMin = 0;
            c.rangeMax = 100;
            // An up-down control is tied to the control listed just before it in the template, so
            // the order there matters. As the first control it gets no buddy.
            if (!controls_.empty()) c.buddy = static_cast<int>(controls_.size()) - 1;
        }
        controls_.push_back(std::move(c));
    }
}

Dialog::~Dialog() = default;

const DialogTemplate& Dialog::Template() const
{
    static const DialogTemplate empty{};
    return template_ != nullptr ? *template_ : empty;
}

int Dialog::DoModal()
{
    DialogView* view = CurrentView();
    if (template_ == nullptr || view == nullptr) return kModalFailed;
    // Clearing the old outcome lets the same object be run again. The control states are not reset
    // here and carry over from the earlier run.
    ended_ = false;
    result_ = 0;
    PushRunning(this);
    const int result = view->RunModal(*this);
    PopRunning();
    // From here on, changes only raise the revision and ask no view to repaint.
    view_ = nullptr;
    return result;
}

// Must run before changes can reach the view, as it sets view_. Answers false when OnInitDialog
// has already ended the dialog, so that the caller need not go on with it.
bool Dialog::Initialize(DialogView& view)
{
    view_ = &view;
    focus_ = -1;
    // The first tab stop gets the focus only if OnInitDialog answers true and has not placed the
    // focus itself. With focus_ at -1, a forward NextTabStop picks the first usable stop.
    if (OnInitDialog() && focus_ < 0 && !ended_) NextTabStop(false);
    Changed();
    return !ended_;
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::OnOK()
{
    // A field that fails its check keeps the dialog open, since EndDialog is then not reached.
    if (UpdateData(true)) EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

// Splits wParam into the control id in the low 16 bits and the notification code in the high 16.
// OnCommandMap is asked first, so a derived dialog can take over even OK and Cancel; the defaults
// apply only when it answers false.
bool Dialog::OnCommand(uint32_t wParam, intptr_t /*lParam*/)
{
    const int id = static_cast<int>(wParam & 0xFFFFu);
    const int code = static_cast<int>(wParam >> 16);
    if (OnCommandMap(id, code)) return true;
    if (code == kBnClicked && id == kIdOk) {
        OnOK();
        return true;
    }
    if (code == kBnClicked && id == kIdCancel) {
        OnCancel();
        return true;
    }
    return false;
}

bool Dialog::OnCommandMap(int /*id*/, int /*code*/) { return false; }
void Dialog::DoDataExchange(DataExchange& /*dx*/) {}
bool Dialog::PreTranslateMessage(const KeyMessage& /*key*/) { return false; }
void Dialog::OnHScroll(int /*sliderId*/, int /*scrollCode*/, int /*position*/) {}

// Runs DoDataExchange in one direction: true reads the controls into variables, false fills the
// controls. Fields exchanged before a failure have already been stored, so false does not mean
// that nothing changed.
bool Dialog::UpdateData(bool save)
{
    DataExchange dx(*this, save);
    DoDataExchange(dx);
    return !dx.failed();
}

// Only records the outcome; control returns to the caller. The action methods test ended_ and do
// nothing afterwards.
void Dialog::EndDialog(int result)
{
    ended_ = true;
    result_ = result;
    Changed();
}

int Dialog::MessageBox(std::string_view text, unsigned type)
{
    // Before Initialize or after DoModal there is no view_, so the current view is used. With
    // neither, the answer is kIdOk, as if the user had confirmed.
    DialogView* view = view_ != nullptr ? view_ : CurrentView();
    if (view == nullptr) return kIdOk;
    return view->MessageBox(this, text, caption_, type);
}

void Dialog::SetWindowText(std::string_view text)
{
    caption_ = std::string(text);
    Changed();
}

ControlState* Dialog::Find(int id)
{
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &controls_[static_cast<std::size_t>(i)];
}

const ControlState* Dialog::Find(int id) const
{
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &controls_[static_cast<std::size_t>(i)];
}

// Negative ids are never found, so several controls may share -1 as a label's id. If a
// non-negative id occurs twice, the first control in template order wins.
int Dialog::IndexOf(int id) const
{
    if (id < 0) return -1;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].source->id == id) return static_cast<int>(i);
    }
    return -1;
}

bool Dialog::HasControl(int id) const { return Find(id) != nullptr; }

void Dialog::SetItemText(int id, std::string_view text)
{
    if (ControlState* c = Find(id)) {
        c->text = std::string(text);
        Changed();
    }
}

std::string Dialog::ItemText(int id) const
{
    const ControlState* c = Find(id);
    return c != nullptr ? c->text : std::string();
}

// Copies at most dst.size() - 1 bytes and always ends them with a null; the answer excludes it.
// "abcdef" into four bytes stores "abc" and answers 3. An empty span is left alone.
int Dialog::ItemText(int id, std::span<char> dst) const
{
    if (dst.empty()) return 0;
    const std::string text = ItemText(id);
    const std::size_t n = std::min(text.size(), dst.size() - 1);
    std::copy_n(text.data(), n, dst.data());
    dst[n] = '\0';
    return static_cast<int>(n);
}

void Dialog::SetItemInt(int id, int value) { SetItemText(id, Decimal(value)); }

void Dialog::EnableItem(int id, bool enable)
{
    if (ControlState* c = Find(id)) {
        c->enabled = enable;
        Changed();
    }
}

void Dialog::SetDigitsOnly(int id, bool on)
{
    if (ControlState* c = Find(id)) c->digitsOnly = on;
}

bool Dialog::DigitsOnly(int id) const
{
    const ControlState* c = Find(id);
    return c != nullptr && c->digitsOnly;
}

// A focused control without an id of its own answers whatever negative id its template gives.
int Dialog::FocusId() const { return focus_ < 0 ? -1 : controls_[static_cast<std::size_t>(focus_)].source->id; }

void Dialog::SetFocusTo(int id)
{
    const int i = IndexOf(id);
    if (i >= 0) MoveFocus(i);
}

bool Dialog::KeyDownNow(int virtualKey) const { return virtualKey == kVkShift && shiftDown_; }

void Dialog::SetRedraw(bool on) { redrawOff_ = on ? 0 : 1; }

void Dialog::Invalidate(bool erase)
{
    // The revision counts even while redrawing is off or no view is attached, so a change can
    // still be noticed later; only real repaint requests raise paints_.
    ++revision_;
    if (redrawOff_ != 0 || view_ == nullptr) return;
    ++paints_;
    view_->Repaint(*this, erase);
}

void Dialog::Changed()
{
    ++revision_;
    if (redrawOff_ != 0 || view_ == nullptr) return;
    ++paints_;
    view_->Repaint(*this, false);
}

int Dialog::TextWidth(std::string_view text)
{
    // Works before the dialog runs, through the current view, so that OnInitDialog or earlier code
    // can measure in the template's font. Without a view or template the width is 0.
    DialogView* view = view_ != nullptr ? view_ : CurrentView();
    if (view == nullptr || template_ == nullptr) return 0;
    return view->TextWidth(FontSpec{template_->fontName, template_->pointSize}, text);
}

BaseUnits Dialog::Units()
{
    DialogView* view = view_ != nullptr ? view_ : CurrentView();
    if (view == nullptr || template_ == nullptr) return BaseUnits{};
    return view->Units(FontSpec{template_->fontName, template_->pointSize});
}

// ---- Combos -----------------------------------------------------------------

int Dialog::ComboAdd(int id, std::string_view text)
{
    ComboItem item;
    item.text = std::string(text);
    return ComboInsert(id, -1, item);
}

// A negative index appends; one beyond the count is refused with -1.
int Dialog::ComboInsert(int id, int index, const ComboItem& item)
{
    ControlState* c = Find(id);
    if (c == nullptr || !IsCombo(c->source->kind)) return -1;
    const int count = static_cast<int>(c->items.size());
    if (index < 0) index = count;
    if (index > count) return -1;
    c->items.insert(c->items.begin() + index, item);
    // Keeps the same item selected when one is put in front of it: with item 2 selected, an
    // insertion at 1 moves the selection to 3. No selection (-1) stays as it is.
    if (c->selection >= index) ++c->selection;
    Changed();
    return index;
}

int Dialog::ComboCount(int id) const
{
    const ControlState* c = Find(id);
    return c != nullptr ? static_cast<int>(c->items.size()) : -1;
}

int Dialog::ComboSelection(int id) const
{
    const ControlState* c = Find(id);
    return c != nullptr ? c->selection : -1;
}

int Dialog::ComboSelect(int id, int index)
{
    ControlState* c = Find(id);
    if (c == nullptr) return -1;
    const bool inRange = index >= 0 && index < static_cast<int>(c->items.size());
    // An index out of range clears the selection. No command is sent, unlike in SelectItem, so a
    // handler that sets the selection does not call itself.
    c->selection = inRange ? index : -1;
    Changed();
    return inRange ? index : -1;
}

std::optional<ComboItem> Dialog::ComboItemAt(int id, int index) const
{
    const ControlState* c = Find(id);
    if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return std::nullopt;
    return c->items[static_cast<std::size_t>(index)];
}

bool Dialog::ComboSetItem(int id, int index, const ComboItem& item)
{
    ControlState* c = Find(id);
    if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return false;
    c->items[static_cast<std::size_t>(index)] = item;
    Changed();
    return true;
}

void Dialog::ComboSetDroppedWidth(int id, int pixels)
{
    if (ControlState* c = Find(id)) {
        c->droppedWidth = std::max(0, pixels);
        Changed();
    }
}

int Dialog::ComboDroppedWidth(int id) const
{
    const ControlState* c = Find(id);
    return c != nullptr ? c->droppedWidth : 0;
}

void Dialog::ComboSetImages(int id, const Bitmap* images, int imageWidth)
{
    if (ControlState* c = Find(id)) {
        // Only the pointer is kept, so the caller must keep the images alive as long as the combo
        // uses them.
        c->images = images;
        c->imageWidth = imageWidth;
        Changed();
    }
}

// ---- Sliders and up-down controls ---------------------------------------

void Dialog::SliderSetRange(int id, int low, int high)
{
    if (ControlState* c = Find(id)) {
        c->rangeMin = low;
        // A high bound below low is raised to low, since std::clamp needs ordered bounds. The
        // position is then brought into the new range.
        c->rangeMax = std::max(low, high);
        c->position = std::clamp(c->position, c->rangeMin, c->rangeMax);
        Changed();
    }
}

void Dialog::SliderSetTicks(int id, int frequency)
{
    if (ControlState* c = Find(id)) c->tickFrequency = std::max(1, frequency);
}

void Dialog::SliderSetPageSize(int id, int size)
{
    if (ControlState* c = Find(id)) c->pageSize = size;
}

void Dialog::SliderSetLineSize(int id, int size)
{
    if (ControlState* c = Find(id)) c->lineSize = size;
}

void Dialog::SliderSetPos(int id, int position)
{
    if (ControlState* c = Find(id)) {
        c->position = std::clamp(position, c->rangeMin, c->rangeMax);
        Changed();
    }
}

int Dialog::SliderPos(int id) const
{
    const ControlState* c = Find(id);
    return c != nullptr ? c->position : 0;
}

// The bounds are stored as given and may run downwards, such as 100 to 0. The users of this range
// sort the bounds before comparing, and StepUpDown takes its direction from their order.
void Dialog::UpDownSetRange(int id, int low, int high)
{
    if (ControlState* c = Find(id)) {
        c->rangeMin = low;
        c->rangeMax = high;
    }
}

// The value comes from the buddy's text, as the user may have typed there since the last step. No
// buddy, a text that is not an integer, or a value out of range gives nullopt.
std::optional<int> Dialog::UpDownPos(int id) const
{
    const ControlState* c = Find(id);
    if (c == nullptr || c->buddy < 0) return std::nullopt;
    const auto value = StrictInteger(controls_[static_cast<std::size_t>(c->buddy)].text);
    const int low = std::min(c->rangeMin, c->rangeMax);
    const int high = std::max(c->rangeMin, c->rangeMax);
    if (!value || *value < low || *value > high) return std::nullopt;
    return static_cast<int>(*value);
}

void Dialog::UpDownSetPos(int id, int position)
{
    ControlState* c = Find(id);
    if (c == nullptr) return;
    c->position = std::clamp(position, std::min(c->rangeMin, c->rangeMax), std::max(c->rangeMin, c->rangeMax));
    // The buddy's text is written directly rather than through SetItemText, so one Changed call
    // covers both controls.
    if (c->buddy >= 0 && (c->source->style & kSetBuddyInt) != 0) {
        controls_[static_cast<std::size_t>(c->buddy)].text = Decimal(c->position);
    }
    Changed();
}

void Dialog::StepUpDown(std::size_t index, int delta)
{
    ControlState& c = controls_[index];
    const int id = c.source->id;
    // When the buddy's text is unusable, stepping goes on from the last position set.
    const int current = UpDownPos(id).value_or(c.position);
    // The range may run downwards: a step up moves towards rangeMax.
    const int direction = c.rangeMax >= c.rangeMin ? 1 : -1;
    // With a range of 100 to 0, a step of +1 from 40 gives 39. UpDownSetPos stops the value at the
    // ends of the range.
    UpDownSetPos(id, current + delta * direction);
}

// Builds four names from the button's text: "OK" looks up OKU, OKD, OKF and OKX. Only the first
// one decides the answer; the others may be null.
bool Dialog::LoadButtonBitmaps(int id)
{
    ControlState* c = Find(id);
    if (c == nullptr) return false;
    static constexpr const char* kSuffix[] = {"U", "D", "F", "X"};
    for (std::size_t i = 0; i < 4; ++i) c->bitmaps[i] = FindBitmap(c->text + kSuffix[i]);
    Changed();
    return c->bitmaps[0] != nullptr;
}

const Bitmap* Dialog::FindBitmap(std::string_view name) const
{
    return resources_.findBitmap != nullptr ? resources_.findBitmap(name) : nullptr;
}

// ---- The user's actions -------------------------------------------------------

bool Dialog::Usable(std::size_t index) const
{
    return index < controls_.size() && controls_[index].visible && controls_[index].enabled;
}

void Dialog::SendCommand(int id, int code) { OnCommand(MakeWParam(id, code), 0); }

// Moves the focus to a control index, or does nothing if it is already there. The new focus is
// stored before the old edit is told that it lost it, so the handler sees the new state. That
// handler may end the dialog or move the focus again.
void Dialog::MoveFocus(int index)
{
    if (index == focus_) return;
    const int old = focus_;
    focus_ = index;
    // An edit that gains the focus behaves as if its whole text were selected: the first character
    // typed replaces it, and Backspace empties it.
    selectAllOnType_ = index >= 0 && controls_[static_cast<std::size_t>(index)].source->kind == ControlKind::Edit;
    Changed();
    if (old >= 0) {
        const ControlState& left = controls_[static_cast<std::size_t>(old)];
        if (left.source->kind == ControlKind::Edit) SendCommand(left.source->id, kEnKillFocus);
    }
}

// Collects the usable tab stops in template order and moves around them in a ring. If the focus is
// on none of them, it goes to the first, or to the last when moving backwards.
void Dialog::NextTabStop(bool backwards)
{
    std::vector<int> stops;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if ((controls_[i].source->style & kTabStop) != 0 && Usable(i)) stops.push_back(static_cast<int>(i));
    }
    if (stops.empty()) return;
    const auto at = std::find(stops.begin(), stops.end(), focus_);
    std::size_t next = 0;
    if (at == stops.end()) {
        next = backwards ? stops.size() - 1 : 0;
    } else {
        const std::size_t pos = static_cast<std::size_t>(at - stops.begin());
        // Adding the size before subtracting one keeps the unsigned sum from wrapping: from stop 0
        // of 3 backwards, (0 + 3 - 1) % 3 = 2.
        next = backwards ? (pos + stops.size() - 1) % stops.size() : (pos + 1) % stops.size();
    }
    MoveFocus(stops[next]);
}

void Dialog::Click(std::size_t index)
{
    if (ended_ || !Usable(index)) return;
    const ControlState& c = controls_[index];
    const int id = c.source->id;
    if (IsButton(c.source->kind)) {
        MoveFocus(static_cast<int>(index));
        // Moving the focus may have run an edit's kEnKillFocus handler, which can end the dialog;
        // the click is then dropped.
        if (!ended_) SendCommand(id, kBnClicked);
        return;
    }
    if (c.source->kind != ControlKind::Static && c.source->kind != ControlKind::GroupBox &&
        c.source->kind != ControlKind::Separator && c.source->kind != ControlKind::UpDown) {
        MoveFocus(static_cast<int>(index));
    }
}

void Dialog::SelectItem(std::size_t index, int item)
{
    if (ended_ || !Usable(index) || !IsCombo(controls_[index].source->kind)) return;
    MoveFocus(static_cast<int>(index));
    ControlState& c = controls_[index];
    // An item out of range still moves the focus but changes no selection and sends nothing.
    // Picking the item already selected does send kCbnSelChange again.
    if (item < 0 || item >= static_cast<int>(c.items.size())) return;
    c.selection = item;
    Changed();
    SendCommand(c.source->id, kCbnSelChange);
}

void Dialog::DropDown(std::size_t index)
{
    if (ended_ || !Usable(index) || !IsCombo(controls_[index].source->kind)) return;
    MoveFocus(static_cast<int>(index));
    if (!ended_) SendCommand(controls_[index].source->id, kCbnDropDown);
}

void Dialog::Focus(std::size_t index)
{
    if (ended_ || !Usable(index)) return;
    MoveFocus(static_cast<int>(index));
}

void Dialog::TypeCharacter(ControlState& edit, char32_t character)
{
    // Control characters are never entered as text, so keys that produce them leave the edit
    // alone.
    if (character < 0x20 || character == 0x7F) return;
    // A digits-only edit refuses every other character, as it is typed.
    if (edit.digitsOnly && (character < '0' || character > '9')) return;
    if (selectAllOnType_) edit.text.clear();
    selectAllOnType_ = false;
    AppendUtf8(edit.text, character);
    Changed();
}

// Offers the key to PreTranslateMessage first and acts on it only if that declines. shiftDown_
// holds the shift state for KeyDownNow while the handlers run, and is cleared on each way out
// after it is set.
void Dialog::KeyDown(int virtualKey, char32_t character, bool shift)
{
    if (ended_) return;
    shiftDown_ = shift;
    const KeyMessage message{virtualKey, character, shift};
    if (PreTranslateMessage(message) || ended_) {
        shiftDown_ = false;
        return;
    }
    // Looked up only after PreTranslateMessage, which may have moved the focus.
    ControlState* focused = focus_ >= 0 ? &controls_[static_cast<std::size_t>(focus_)] : nullptr;
    const ControlKind kind = focused != nullptr ? focused->source->kind : ControlKind::Static;
    switch (virtualKey) {
    case kVkTab: NextTabStop(shift); break;
    case kVkReturn: {
        // Enter presses the focused button, else the first default button, else kIdOk.
        int id = kIdOk;
        if (focused != nullptr && IsButton(kind)) {
            id = focused->source->id;
        } else {
            for (const ControlState& c : controls_) {
                if (c.source->kind == ControlKind::DefaultPushButton) {
                    id = c.source->id;
                    break;
                }
            }
        }
        const int i = IndexOf(id);
        // A hidden or disabled button swallows the key, while an id that has no control still
        // sends its command.
        if (i < 0 || Usable(static_cast<std::size_t>(i))) SendCommand(id, kBnClicked);
        break;
    }
    // Escape goes straight to OnCommand, so it cancels even in a dialog without a Cancel button.
    case kVkEscape: OnCommand(MakeWParam(kIdCancel, 0), 0); break;
    case kVkSpace:
        if (focused != nullptr && IsButton(kind)) {
            SendCommand(focused->source->id, kBnClicked);
        } else if (focused != nullptr && kind == ControlKind::Edit) {
            TypeCharacter(*focused, character);
        }
        break;
    case kVkUp:
    case kVkDown:
    case kVkLeft:
    case kVkRight: {
        // This sign serves up-down controls, where Up raises the value. Combos and sliders work
        // out their own, since there Down moves to the next item or a higher position.
        const int delta = (virtualKey == kVkUp || virtualKey == kVkRight) ? 1 : -1;
        if (focused == nullptr) break;
        if (kind == ControlKind::Edit) {
            for (std::size_t i = 0; i < controls_.size(); ++i) {
                const ControlState& c = controls_[i];
                // Up and Down in an edit step the up-down control whose buddy it is, provided that
                // control has the kArrowKeys style. Left and Right do nothing in an edit.
                if (c.source->kind == ControlKind::UpDown && c.buddy == focus_ && (c.source->style & kArrowKeys) != 0 &&
                    (virtualKey == kVkUp || virtualKey == kVkDown)) {
                    StepUpDown(i, delta);
                }
            }
        } else if (IsCombo(kind)) {
            const int next = focused->selection + (virtualKey == kVkDown || virtualKey == kVkRight ? 1 : -1);
            // The selection stops at either end instead of wrapping, and no command is sent there.
            // From no selection (-1), Down picks item 0.
            if (next >= 0 && next < static_cast<int>(focused->items.size())) {
                focused->selection = next;
                Changed();
                SendCommand(focused->source->id, kCbnSelChange);
            }
        } else if (kind == ControlKind::Slider) {
            const int step = (virtualKey == kVkDown || virtualKey == kVkRight) ? 1 : -1;
            Slide(static_cast<std::size_t>(focus_), focused->position + step * focused->lineSize, kSbLineStep);
        }
        break;
    }
    case kVkBack:
        if (focused != nullptr && kind == ControlKind::Edit) {
            if (selectAllOnType_) {
                focused->text.clear();
            } else if (!focused->text.empty()) {
                // Drop the last character (with its UTF-8 continuation bytes).
                std::size_t n = focused->text.size() - 1;
                while (n > 0 && (static_cast<unsigned char>(focused->text[n]) & 0xC0) == 0x80) --n;
                // n is now the first byte of the last character: for C3 A9 the search steps back
                // from A9 to C3, and both bytes go.
                focused->text.erase(n);
            }
            selectAllOnType_ = false;
            Changed();
        }
        break;
    default:
        if (focused != nullptr && kind == ControlKind::Edit && character != 0) TypeCharacter(*focused, character);
        break;
    }
    shiftDown_ = false;
}

// Shared by the arrow keys and by direct slider movement. OnHScroll gets the position after
// clamping, and is called even when the position did not change.
void Dialog::Slide(std::size_t index, int position, int scrollCode)
{
    if (ended_ || !Usable(index) || controls_[index].source->kind != ControlKind::Slider) return;
    MoveFocus(static_cast<int>(index));
    ControlState& c = controls_[index];
    c.position = std::clamp(position, c.rangeMin, c.rangeMax);
    Changed();
    OnHScroll(c.source->id, scrollCode, c.position);
}

void Dialog::Step(std::size_t index, int delta)
{
    if (ended_ || !Usable(index) || controls_[index].source->kind != ControlKind::UpDown) return;
    StepUpDown(index, delta);
}

void Dialog::CloseBox()
{
    // A template without a system menu has no close box, so the request is ignored; otherwise it
    // takes the same path as Escape.
    if (ended_ || template_ == nullptr || !template_->systemMenu) return;
    OnCommand(MakeWParam(kIdCancel, 0), 0);
}

// Sends a click by id without checking that such a control exists or is usable, and without moving
// the focus.
void Dialog::Command(int id)
{
    if (!ended_) SendCommand(id, kBnClicked);
}

}  // namespace vbdlg
