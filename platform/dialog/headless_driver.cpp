/*
 * Runs dialogs without a screen by letting queued scripts play the user. RunModal takes the next
 * script, initializes the dialog and hands the script a session, whose calls turn control ids into
 * indexes and go straight to the model. Message boxes are recorded and answered with OK. Scripts
 * must be queued in the order in which the dialogs open, and each must end its dialog.
 */
#include "platform/dialog/headless_driver.h"

#include <stdexcept>

namespace vbdlg {

int HeadlessSession::Index(int id) const
{
    for (std::size_t i = 0; i < dialog_.ControlCount(); ++i) {
        if (dialog_.ControlAt(i).source->id == id) return static_cast<int>(i);
    }
    return -1;
}

std::size_t HeadlessSession::Require(int id) const
{
    const int i = Index(id);
    // Thrown so that a wrong id in a script fails at once.
    if (i < 0) throw std::out_of_range("no control " + std::to_string(id));
    return static_cast<std::size_t>(i);
}

const ControlState& HeadlessSession::Control(int id) const { return dialog_.ControlAt(Require(id)); }

void HeadlessSession::Select(int id, int item) { dialog_.SelectItem(Require(id), item); }
void HeadlessSession::DropDown(int id) { dialog_.DropDown(Require(id)); }
void HeadlessSession::Click(int id) { dialog_.Click(Require(id)); }
void HeadlessSession::Focus(int id) { dialog_.Focus(Require(id)); }
void HeadlessSession::Slide(int id, int position) { dialog_.Slide(Require(id), position, kSbThumbTrack); }
void HeadlessSession::Step(int id, int delta) { dialog_.Step(Require(id), delta); }
void HeadlessSession::Key(int virtualKey, char32_t character, bool shift)
{
    dialog_.KeyDown(virtualKey, character, shift);
}

void HeadlessSession::Type(int id, std::string_view text)
{
    // Keys go to the focused control, so the focus must move first.
    Focus(id);
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            Key(c, static_cast<char32_t>(c));
        } else if (c >= 'a' && c <= 'z') {
            Key(c - 'a' + 'A', static_cast<char32_t>(c));
        } else if (c >= 'A' && c <= 'Z') {
            Key(c, static_cast<char32_t>(c), true);
        } else if (c == '-') {
            Key(kVkMinus, '-');
        } else if (c == ' ') {
            Key(kVkSpace, ' ');
        } else if (c == '+') {
            Key(187, '+', true);
        } else if (c == '.') {
            Key(190, '.');
        } else {
            // Other bytes are sent singly with virtual key 0, so a multi-byte UTF-8 character
            // arrives as several keys.
            Key(0, static_cast<unsigned char>(c));
        }
    }
}

std::string HeadlessSession::ItemText(int id, int item) const
{
    const auto& items = Control(id).items;
    return item >= 0 && item < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(item)].text : "";
}

int HeadlessSession::ItemImage(int id, int item) const
{
    const auto& items = Control(id).items;
    return item >= 0 && item < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(item)].image : -1;
}

int HeadlessSession::FocusId() const
{
    const int i = dialog_.FocusIndex();
    return i < 0 ? -1 : dialog_.ControlAt(static_cast<std::size_t>(i)).source->id;
}

int HeadlessDriver::RunModal(DialogSurface& dialog)
{
    if (scripts_.empty()) {
        ++unexpected_;
        return kModalFailed;
    }
    // Taken off the queue before it runs, so a dialog opened meanwhile gets the next script.
    Script script = std::move(scripts_.front());
    scripts_.pop_front();
    // An empty script makes the dialog fail to open, without counting as opened or unexpected.
    if (!script) return kModalFailed;
    ++opened_;
    if (dialog.Initialize(*this)) {
        HeadlessSession session(dialog);
        script(session);
    }
    // A dialog still open here has no one left to end it, so it is counted and cancelled.
    if (!dialog.Ended()) {
        ++unexpected_;
        return kIdCancel;
    }
    return dialog.Result();
}

int HeadlessDriver::MessageBox(DialogSurface*, std::string_view text, std::string_view, unsigned)
{
    messages_.emplace_back(text);
    return kIdOk;
}

BaseUnits HeadlessDriver::Units(const FontSpec&) { return BaseUnits{6, 13}; }

int HeadlessDriver::TextWidth(const FontSpec&, std::string_view text)
{
    int chars = 0;
    for (const char c : text) {
        // Skips UTF-8 continuation bytes: a two-byte "é" counts as one character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    }
    return chars * kHeadlessCharWidth;
}

void HeadlessDriver::Repaint(DialogSurface&, bool) {}

}  // namespace vbdlg
