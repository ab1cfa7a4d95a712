/*
 * Edits the paper settings of one medium, held as 16-bit numbers in values_. SetValues fills them
 * before the dialog opens, OnInitDialog spreads them over the controls, the handlers keep edits
 * and sliders in step, and OnOK collects the controls again for GetValues. Until OK, changes and
 * factory defaults live only in the controls, so cancelling leaves values_ as it was.
 */
#include "dialogs/paper_configuration_dialog.h"

#include "dialogs/dialog_host_services.h"
#include "dialogs/dialog_resources.h"
#include "host/data_file_locator.h"

#include <algorithm>
#include <cstring>

namespace vbdialogs {
namespace {

constexpr std::size_t kEditChars = 19;
// Longest list a language text file may give.
constexpr int kMaxListItems = 256;

// Pairs a control id with the number of the language string that replaces its template text.
struct LangControl {
    int id;
    int string;
};
constexpr LangControl kLangControls[] = {
    {1, 1002},    {2, 1003},    {3010, 1004}, {3020, 1005}, {3027, 1006}, {3021, 1007}, {3028, 1008}, {3022, 1009},
    {3042, 1010}, {3023, 1011}, {3029, 1012}, {3024, 1013}, {3026, 1014}, {3025, 1015}, {3040, 1018}, {3041, 1019},
};
constexpr int kStrTitle = 1001;

// The numbers are handed to the slider in this order by setUp in OnInitDialog. The first three
// sliders take their limits from the same constants as the edits' clamping, so a validated edit
// always fits its slider.
struct SliderSetup {
    int id;
    int low, high, ticks, page, line;
};
constexpr SliderSetup kDensitySetup{kDensitySlider, kDensityMin, kDensityMax, 10, 10, 20};
constexpr SliderSetup kDryingSetup{kDryingSlider, kDryingMin, kDryingMax, 10, 10, 20};
constexpr SliderSetup kFeedSetup{kFeedSlider, kFeedMin, kFeedMax, 10, 10, 20};
// Positions 0 to 4 stand for stored values 0 to -4; OnInitDialog and OnOK change the sign.
constexpr SliderSetup kSuctionSetup{kSuctionSlider, 0, 4, 1, 1, 1};

}  // namespace

// The factory record codes suction differently from values_[4]. A factory 16 becomes position 2,
// which OnOK would store as -2; a code not listed gives position 0, marked "Standard".
int SuctionPosition(int16_t factoryByte)
{
    switch (factoryByte) {
    case 4: return 4;
    case 6: return 3;
    case 16: return 2;
    case 26: return 1;
    default: return 0;
    }
}

CPaperConfigurationDialog::CPaperConfigurationDialog(void* /*parent*/)
    : vbdlg::Dialog(kPaperConfigurationTemplate, DialogResources())
{}

CPaperConfigurationDialog::~CPaperConfigurationDialog() = default;

void CPaperConfigurationDialog::SetValues(const int16_t* values)
{
    // The caller's array must be at least as large as values_, since the whole of it is copied.
    if (values != nullptr) std::memcpy(values_.data(), values, sizeof values_);
}

void CPaperConfigurationDialog::GetValues(int16_t* values) const
{
    if (values != nullptr) std::memcpy(values, values_.data(), sizeof values_);
}

// Empty because OnInitDialog and OnOK move the values themselves.
void CPaperConfigurationDialog::DoDataExchange(vbdlg::DataExchange&) {}

bool CPaperConfigurationDialog::OnInitDialog()
{
    vbdlg::Dialog::OnInitDialog();
    SetWindowText(LangString(kStrTitle));
    for (const LangControl& c : kLangControls) SetItemText(c.id, LangString(c.string));

    auto setUp = [this](const SliderSetup& s, int position) {
        SliderSetRange(s.id, s.low, s.high);
        SliderSetTicks(s.id, s.ticks);
        SliderSetPageSize(s.id, s.page);
        SliderSetLineSize(s.id, s.line);
        SliderSetPos(s.id, position);
    };
    SetItemInt(kDensityEdit, values_[0]);
    setUp(kDensitySetup, values_[0]);
    SetDigitsOnly(kDryingEdit, true);
    SetItemInt(kDryingEdit, values_[2]);
    setUp(kDryingSetup, values_[2]);
    SetItemInt(kFeedEdit, values_[3]);
    setUp(kFeedSetup, values_[3]);
    SetDigitsOnly(kThicknessEdit, true);
    SetItemInt(kThicknessEdit, values_[1]);
    setUp(kSuctionSetup, -values_[4]);
    // The order 5, 7, 6 follows the lists on the screen, where the platen gap stands above the
    // feed roller; the indexes keep the stored order.
    FillList(kCutCombo, kCutList, values_[5]);
    FillList(kPlatenCombo, kPlatenList, values_[7]);
    FillList(kRollerCombo, kRollerList, values_[6]);
    return true;
}

// Entry 1 of a language list is its length as text and the items follow from entry 2: a length of
// "3" reads entries 2, 3 and 4 into combo indexes 0, 1 and 2. If the length cannot be read, no
// items are added.
void CPaperConfigurationDialog::FillList(int comboId, int listNumber, int selection)
{
    char text[256] = "";
    int n = 0;
    if (GetLangTextCopy(text, listNumber, 1) == 0)
        n = std::clamp(vbdlg::ParseDecimal(text, sizeof text), 0, kMaxListItems);
    for (int k = 2; k <= n + 1; ++k) {
        // Emptied first so that a failed look-up adds a blank item and not the previous text
        // again; skipping it would shift the indexes that are stored.
        text[0] = '\0';
        GetLangTextCopy(text, listNumber, k);
        ComboAdd(comboId, text);
    }
    ComboSelect(comboId, selection);
}

bool CPaperConfigurationDialog::OnCommandMap(int id, int code)
{
    if (code == vbdlg::kBnClicked && id == kDefaultButton) {
        OnDefault();
        return true;
    }
    // Edits are checked when they lose the focus, not at each keystroke, as a half-typed number
    // may still be out of range.
    if (code != vbdlg::kEnKillFocus) return false;
    switch (id) {
    case kDensityEdit: OnKillFocusDensity(); return true;
    case kDryingEdit: OnKillFocusDryingTime(); return true;
    case kFeedEdit: OnKillFocusFeedAdjustment(); return true;
    case kThicknessEdit: OnKillFocusThickness(); return true;
    default: return false;
    }
}

// Carries a slider's position to its edit; the other direction runs through ValidateEdit. The
// suction slider has no edit and falls to the default.
void CPaperConfigurationDialog::OnHScroll(int sliderId, int /*scrollCode*/, int /*position*/)
{
    switch (sliderId) {
    case kDensitySlider: SetItemInt(kDensityEdit, SliderPos(kDensitySlider)); break;
    case kDryingSlider: SetItemInt(kDryingEdit, SliderPos(kDryingSlider)); break;
    case kFeedSlider: SetItemInt(kFeedEdit, SliderPos(kFeedSlider)); break;
    default: break;
    }
}

int32_t CPaperConfigurationDialog::ReadEdit(int editId) const
{
    char text[kEditChars + 1] = "";
    ItemText(editId, text);
    return vbdlg::ParseDecimal(text, kEditChars);
}

// Writes the clamped number back to the edit, so what is shown is what counts, and moves the
// matching slider to it. A negative sliderId means there is none, as for the thickness.
void CPaperConfigurationDialog::ValidateEdit(int editId, int low, int high, int sliderId)
{
    int32_t value = ReadEdit(editId);
    vbdlg::ClampValue(value, low, high);
    SetItemInt(editId, value);
    if (sliderId >= 0) SliderSetPos(sliderId, value);
}

void CPaperConfigurationDialog::OnKillFocusDensity()
{
    ValidateEdit(kDensityEdit, kDensityMin, kDensityMax, kDensitySlider);
}
void CPaperConfigurationDialog::OnKillFocusDryingTime()
{
    ValidateEdit(kDryingEdit, kDryingMin, kDryingMax, kDryingSlider);
}
void CPaperConfigurationDialog::OnKillFocusFeedAdjustment()
{
    ValidateEdit(kFeedEdit, kFeedMin, kFeedMax, kFeedSlider);
}
void CPaperConfigurationDialog::OnKillFocusThickness()
{
    ValidateEdit(kThicknessEdit, kThicknessMin, kThicknessMax, -1);
}

// Sees keys before the focused control does; returning true swallows the key.
bool CPaperConfigurationDialog::PreTranslateMessage(const vbdlg::KeyMessage& key)
{
    const int focus = FocusId();
    const int vk = key.virtualKey;
    const bool shift = KeyDownNow(vbdlg::kVkShift);
    // The digit filter is lifted for the minus key alone and set again by the next key of another
    // kind.
    if (focus == kDensityEdit || focus == kFeedEdit) {
        // The signed values: the main keyboard's minus lets a sign be typed.
        SetDigitsOnly(focus, !(vk == vbdlg::kVkMinus && !shift));
    } else if (focus == kDryingEdit || focus == kThicknessEdit) {
        // These are virtual-key codes, 65 to 90 being A to Z and 48 to 57 the digit row, whose
        // shifted keys type symbols.
        const bool letter = vk >= 65 && vk <= 90;
        const bool keypadOperator = vk >= 106 && vk <= 111;
        const bool punctuation = (vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 222) || vk == 226;
        const bool shiftedDigit = vk >= 48 && vk <= 57 && shift;
        if (letter || keypadOperator || punctuation || vk == vbdlg::kVkShift || vk == vbdlg::kVkSpace || shiftedDigit) {
            return true;
        }
    }
    // Return settles the three edits that have sliders and is then swallowed, so it does not press
    // the default OK button.
    if (vk == vbdlg::kVkReturn) {
        OnKillFocusDensity();
        OnKillFocusDryingTime();
        OnKillFocusFeedAdjustment();
        return true;
    }
    return false;
}

void CPaperConfigurationDialog::OnOK()
{
    // Every edit is clamped to its range here too, so that a value typed
    // without leaving its edit cannot wrap in 16 bits.
    auto read = [this](int editId, int low, int high) {
        int32_t value = ReadEdit(editId);
        vbdlg::ClampValue(value, low, high);
        return static_cast<int16_t>(value);
    };
    values_[0] = read(kDensityEdit, kDensityMin, kDensityMax);
    values_[2] = read(kDryingEdit, kDryingMin, kDryingMax);
    values_[3] = read(kFeedEdit, kFeedMin, kFeedMax);
    values_[1] = read(kThicknessEdit, kThicknessMin, kThicknessMax);
    // Position 3 is stored as -3, the reverse of what OnInitDialog does.
    values_[4] = static_cast<int16_t>(-SliderPos(kSuctionSlider));
    values_[5] = static_cast<int16_t>(ComboSelection(kCutCombo));
    values_[7] = static_cast<int16_t>(ComboSelection(kPlatenCombo));
    values_[6] = static_cast<int16_t>(ComboSelection(kRollerCombo));
    vbdlg::Dialog::OnOK();
}

void CPaperConfigurationDialog::OnDefault()
{
    // Each value is read and shown on its own: one that cannot be read leaves
    // its control as it is.
    int16_t b = 0;
    // The factory bytes use the same order as values_. All reads share b, which is used only right
    // after a read that succeeded.
    auto byte = [&](int k) { return FactoryOptionByte(mediaIndex_, k, &b) == 0; };
    if (byte(0)) {
        SetItemInt(kDensityEdit, b);
        SliderSetPos(kDensitySlider, b);
    }
    if (byte(1)) SetItemInt(kThicknessEdit, b);
    if (byte(2)) {
        SetItemInt(kDryingEdit, b);
        SliderSetPos(kDryingSlider, b);
    }
    if (byte(3)) {
        SetItemInt(kFeedEdit, b);
        SliderSetPos(kFeedSlider, b);
    }
    // Suction alone needs converting, from the factory code to a slider position.
    if (byte(4)) SliderSetPos(kSuctionSlider, SuctionPosition(b));
    if (byte(5)) ComboSelect(kCutCombo, b);
    if (byte(6)) ComboSelect(kRollerCombo, b);
    if (byte(7)) ComboSelect(kPlatenCombo, b);
}

}  // namespace vbdialogs
