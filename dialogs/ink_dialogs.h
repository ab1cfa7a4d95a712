#pragma once
// The ink-combination dialogs: Ink Information (template 2002) shows the
// installed combination; Ink Setting (template 170) settles it, from the
// printer's own report or the user's choice, as the registry value
// "InkCombination". The combinations are the options of the option table's
// first group; the ink kind is the option index.
#include <vorne_backend.h>

#include "platform/dialog/dialog_model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vbdialogs {

inline constexpr int kInkCombo = 1052;
inline constexpr int kInkExplanation = 1053;
inline constexpr int kInkLabel = 1054;
inline constexpr int kInkNameStatic = 3041;
inline constexpr int kInkNameLabel = 3040;
inline constexpr int kStrInkTitle = 1301;
inline constexpr int kStrInkLabel = 1305;
inline constexpr int kStrInkReported = 1307;
inline constexpr int kStrInkChoose = 1308;
inline constexpr std::size_t kInkNameChars = 255;

class CInkInformationDialog : public vbdlg::Dialog {
public:
    explicit CInkInformationDialog(void* parent = nullptr);
    ~CInkInformationDialog() override;

    // At most 255 characters are kept.
    void SetInkName(std::string_view text);
    const std::string& inkName() const { return inkName_; }

    bool OnInitDialog() override;

private:
    std::string inkName_;
};

class CInkSettingDialog : public vbdlg::Dialog {
public:
    explicit CInkSettingDialog(void* parent = nullptr);
    ~CInkSettingDialog() override;

    void SetOptionInfo(const PrinterOptionInfo* table);

    bool OnCommand(uint32_t wParam, intptr_t lParam) override;
    bool OnInitDialog() override;
    void OnOK() override;

    bool reported() const { return reported_ != 0; }

private:
    int32_t reported_ = 0;
    std::unique_ptr<PrinterOptionInfo> table_;
};

}  // namespace vbdialogs
