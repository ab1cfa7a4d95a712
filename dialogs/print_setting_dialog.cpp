/*
 * Carries print settings between the caller's record and the dialog's combos, and guards OK.
 * CopyOptionTable and SetSettings must run before the dialog opens, because OnInitDialog fills and
 * selects the combos from what they stored; GetSettings reads the result afterwards. While the
 * dialog is open, combo notifications go through OnCommand to the constraint checks, which keep
 * their flags in entries_, and OnOK reads those flags. Position g means the same visible group in
 * kPrintSettingRows, selections_ and entries_.
 */
#include "dialogs/print_setting_dialog.h"

#include "dialogs/dialog_host_services.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/ink_dialogs.h"
#include "host/ppd_option_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vbdialogs {

// One table for the whole module, created on first use and shared by all dialog instances, so a
// later CopyOptionTable replaces what an earlier one stored.
PrinterOptionInfo& DialogOptionTable()
{
    static const auto table = std::make_unique<PrinterOptionInfo>();
    return *table;
}

CPrintSettingDialog::CPrintSettingDialog(void* /*parent*/) : vbdlg::Dialog(kPrintSettingTemplate, DialogResources())
{
    // The array has no initialiser of its own; -1 means no selection until SetSettings runs.
    selections_.fill(-1);
    LoadHiddenKeywords();
}

CPrintSettingDialog::~CPrintSettingDialog() = default;

void CPrintSettingDialog::SetSettings(PrintSettingRecord settings)
{
    for (int g = 0; g < kPrintSettingGroups; ++g) {
        // The record counts options from 1 with 0 for none, the dialog from 0 with -1 for none: 3
        // becomes 2 and 0 becomes -1. GetSettings adds the 1 back.
        const int32_t selection = settings.options[g] - 1;
        // An index the table cannot hold is no selection.
        selections_[static_cast<std::size_t>(g)] = selection >= 0 && selection < VB_GROUP_OPTIONS ? selection : -1;
    }
    copies_ = settings.copies;
}

void CPrintSettingDialog::CopyOptionTable(const PrinterOptionInfo* table)
{
    PrinterOptionInfo& own = DialogOptionTable();
    // Only the groups are copied; the rest of the table stays zero, and a null table leaves it all
    // empty. The argument must not be DialogOptionTable() itself, which is cleared before the
    // copy.
    std::memset(&own, 0, sizeof own);
    if (table != nullptr) std::memcpy(own.groups, table->groups, sizeof own.groups);
}

void CPrintSettingDialog::GetSettings(PrintSettingRecord* settings) const
{
    if (settings == nullptr) return;
    for (int g = 0; g < kPrintSettingGroups; ++g) {
        settings->options[g] = static_cast<int16_t>(selections_[static_cast<std::size_t>(g)] + 1);
    }
    settings->copies = static_cast<int16_t>(copies_);
}

bool CPrintSettingDialog::OnCommand(uint32_t wParam, intptr_t lParam)
{
    // The high word of wParam is the notification code. The checks read the combos directly, so
    // they need no data exchange first, and the base class still gets every command.
    const int code = static_cast<int>(wParam >> 16);
    if (code == vbdlg::kCbnSelChange) {
        CheckConstraints();
    } else if (code == vbdlg::kCbnDropDown) {
        MarkDropDownConstraints(wParam);
    }
    return vbdlg::Dialog::OnCommand(wParam, lParam);
}

bool CPrintSettingDialog::OnCommandMap(int id, int code)
{
    if (id == kInkInfoButton && code == vbdlg::kBnClicked) {
        OnInkInfo();
        return true;
    }
    return false;
}

void CPrintSettingDialog::DoDataExchange(vbdlg::DataExchange& dx)
{
    for (int g = 0; g < kPrintSettingGroups; ++g) {
        dx.ComboIndex(kPrintSettingRows[static_cast<std::size_t>(g)].comboId, selections_[static_cast<std::size_t>(g)]);
    }
    dx.Integer(kCopiesEdit, copies_);
}

bool CPrintSettingDialog::OnInitDialog()
{
    vbdlg::Dialog::OnInitDialog();
    // Must be found before the combos are filled, since FillOptionCombo hands it to each of them.
    imageList_ = FindBitmap(kItemImagesBitmap);
    SetWindowText(LangString(kStrPrintSettingTitle));
    SetLangControlText(vbdlg::kIdCancel, 3);
    SetLangControlText(3011, 4);
    SetLangControlText(3014, 5);
    for (int g = 0; g < kPrintSettingGroups; ++g)
        SetGroupLabel(kPrintSettingRows[static_cast<std::size_t>(g)].labelId, g);
    for (int g = 0; g < kPrintSettingGroups; ++g) {
        FillOptionCombo(kPrintSettingRows[static_cast<std::size_t>(g)].comboId, g,
                        selections_[static_cast<std::size_t>(g)]);
    }
    // Until this loop has run the entries have combo id 0, and neither constraint check can find
    // its combos.
    for (int g = 0; g < kPrintSettingGroups; ++g) {
        entries_[static_cast<std::size_t>(g)].comboId = kPrintSettingRows[static_cast<std::size_t>(g)].comboId;
    }
    SetDigitsOnly(kCopiesEdit, true);
    UpDownSetRange(kCopiesUpDown, 1, 999);
    SetLangItemText(2016, kStrCopiesLabel);
    LoadButtonBitmaps(kInkInfoButton);
    return true;
}

void CPrintSettingDialog::FillOptionCombo(int comboId, int group, int selection)
{
    ComboSetImages(comboId, imageList_, kItemImageWidth);
    int n = 0;
    GetOptionCount(&DialogOptionTable(), &n, static_cast<int16_t>(group));
    n = std::clamp(n, 0, VB_GROUP_OPTIONS);
    // The option the loader adds to the paper-size group is never offered.
    if (comboId == kPrintSettingRows[0].comboId && n > 0) --n;
    int widest = 0;
    for (int k = 0; k < n; ++k) {
        char text[VB_OPTION_NAME_BYTES] = "";
        GetOptionText(&DialogOptionTable(), text, static_cast<int16_t>(group), static_cast<int16_t>(k));
        vbdlg::ComboItem item;
        item.text = text;
        // Item k is option k of the group, so a combo position serves directly as an option index
        // in selections_ and in the constraint checks.
        ComboInsert(comboId, k, item);
        widest = std::max(widest, TextWidth(text));
    }
    ComboSetDroppedWidth(comboId, widest + 44);
    // Selecting comes last because the item has to exist by then.
    ComboSelect(comboId, selection);
}

void CPrintSettingDialog::SetItemImage(int comboId, int item, int image)
{
    // Reads the whole item and writes it back, so its text survives the change of image.
    auto current = ComboItemAt(comboId, item);
    if (!current) return;
    current->image = image;
    current->selectedImage = image;
    ComboSetItem(comboId, item, *current);
}

void CPrintSettingDialog::GetComboSelection(int comboId, int* out)
{
    if (out != nullptr) *out = ComboSelection(comboId);
}

// n counts from string 800: 3 gives string 803.
void CPrintSettingDialog::SetLangControlText(int controlId, int n) { SetItemText(controlId, LangString(800 + n)); }

void CPrintSettingDialog::SetLangItemText(int controlId, int stringId) { SetItemText(controlId, LangString(stringId)); }

void CPrintSettingDialog::SetGroupLabel(int controlId, int group)
{
    char text[VB_OPTION_NAME_BYTES] = "";
    GetGroupText(&DialogOptionTable(), text, static_cast<int16_t>(group));
    SetItemText(controlId, text);
}

// Answers -1 for a conflict and 0 for none, as found by the last CheckConstraints; it does not
// scan the PPD itself.
int CPrintSettingDialog::HasConflict() const
{
    for (const ComboConflictEntry& e : entries_) {
        if (e.conflict == 1) return -1;
    }
    return 0;
}

void CPrintSettingDialog::OnOK()
{
    const auto position = UpDownPos(kCopiesUpDown);
    // The position is stored before it is tested, so a refused 1000 still lands in copies_.
    // Accepted are 1 to 999; without a position copies_ keeps its value and OK is refused too.
    if (position) copies_ = *position;
    if (!position || *position <= 0 || *position >= 1000) {
        MessageBox(LangString(kStrCopiesRange));
        return;
    }
    if (HasConflict() == -1) {
        MessageBox(LangString(kStrConflict));
        return;
    }
    vbdlg::Dialog::OnOK();
}

void CPrintSettingDialog::OnInkInfo()
{
    CInkInformationDialog info(nullptr);
    // The first group of the table, hidden from the combos or not.
    info.SetInkName(OptionTextBounded(DialogOptionTable().groups[0], InkKind()));
    info.DoModal();
}

}  // namespace vbdialogs
