/*
 * Shows the installed ink combination in one dialog and settles it in the other. Both read what
 * they were given while opening, so SetInkName and SetOptionInfo must be called before that. The
 * setting dialog asks the printer first: if ink data arrived, it stores the job's ink kind at once
 * and lists only that; otherwise it lists the first group's options and stores the choice on OK.
 */
#include "dialogs/ink_dialogs.h"

#include "dialogs/dialog_host_services.h"
#include "dialogs/dialog_resources.h"

#include <algorithm>
#include <cstring>

namespace vbdialogs {

CInkInformationDialog::CInkInformationDialog(void* /*parent*/)
    : vbdlg::Dialog(kInkInformationTemplate, DialogResources())
{}

CInkInformationDialog::~CInkInformationDialog() = default;

void CInkInformationDialog::SetInkName(std::string_view text)
{
    inkName_ = std::string(text.substr(0, std::min(text.size(), kInkNameChars)));
}

bool CInkInformationDialog::OnInitDialog()
{
    vbdlg::Dialog::OnInitDialog();
    SetWindowText(LangString(kStrInkTitle));
    SetItemText(kInkNameLabel, LangString(kStrInkLabel));
    SetItemText(kInkNameStatic, inkName_);
    return true;
}

CInkSettingDialog::CInkSettingDialog(void* /*parent*/)
    : vbdlg::Dialog(kInkSettingTemplate, DialogResources()), table_(std::make_unique<PrinterOptionInfo>())
{}

CInkSettingDialog::~CInkSettingDialog() = default;

void CInkSettingDialog::SetOptionInfo(const PrinterOptionInfo* table)
{
    // The dialog keeps its own copy of the groups. Zeroing first means a null table leaves option
    // counts of 0 and so nothing to choose from.
    std::memset(table_.get(), 0, sizeof *table_);
    if (table != nullptr) std::memcpy(table_->groups, table->groups, sizeof table_->groups);
}

bool CInkSettingDialog::OnCommand(uint32_t wParam, intptr_t lParam)
{
    // Escape's cancel command is swallowed: OK is the only way out.
    if (wParam == vbdlg::kIdCancel) return true;
    return vbdlg::Dialog::OnCommand(wParam, lParam);
}

bool CInkSettingDialog::OnInitDialog()
{
    vbdlg::Dialog::OnInitDialog();
    // Cleared at each opening so that an earlier report does not carry over.
    reported_ = 0;
    SetWindowText(LangString(kStrInkTitle));
    SetItemText(kInkLabel, LangString(kStrInkLabel));

    InkInfo ink{};
    QueryPrinterInk(ink);
    int32_t kind = 0;
    if (ink.inkDataArrived == 1) {
        reported_ = 1;
        kind = InkKind();
        StoreInkCombination(static_cast<uint32_t>(kind));
    }
    SetItemText(kInkExplanation, LangString(reported_ != 0 ? kStrInkReported : kStrInkChoose));

    const OptionGroup& first = table_->groups[0];
    int widest = 0;
    auto add = [&](const std::string& text) {
        ComboAdd(kInkCombo, text);
        widest = std::max(widest, TextWidth(text));
    };
    if (reported_ != 0) {
        add(OptionTextBounded(first, kind));
    } else {
        const int n = BoundedOptionCount(first);
        for (int k = 0; k < n; ++k) add(OptionTextBounded(first, k));
    }
    ComboSetDroppedWidth(kInkCombo, widest + 12);
    ComboSelect(kInkCombo, 0);
    return true;
}

void CInkSettingDialog::OnOK()
{
    const int chosen = ComboSelection(kInkCombo);
    // A reported kind sits alone in the combo at index 0, so storing the selection would turn kind
    // 3 into 0. A negative selection means nothing is chosen and is not stored.
    if (reported_ == 0 && chosen >= 0) StoreInkCombination(static_cast<uint32_t>(chosen));
    vbdlg::Dialog::OnOK();
}

}  // namespace vbdialogs
