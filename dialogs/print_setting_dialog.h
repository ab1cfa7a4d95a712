#pragma once
// The Print Setting dialog (template 2000): one option in each of the first
// sixteen visible groups of the PPD option table and the copies; marks the
// choices that conflict under the PPD's constraint lines and refuses OK while
// one is marked or the copies are out of range. Its combos are filled from
// the module-wide copy of the host's table, DialogOptionTable().
#include <vorne_backend.h>

#include "platform/dialog/dialog_model.h"

#include <array>
#include <cstdint>
#include <string>

namespace vbdialogs {

inline constexpr int kPrintSettingGroups = 16;

struct ComboConflictEntry {
    int32_t comboId = 0;
    int32_t selection = 0;  // zero-based, -1 none
    int32_t conflict = 0;   // 1: the current choice conflicts
};

// Combo and label of visible group g.
struct PrintSettingRow {
    int comboId;
    int labelId;
};
inline constexpr std::array<PrintSettingRow, kPrintSettingGroups> kPrintSettingRows = {{
    {2000, 3012},
    {2001, 3013},
    {2002, 3015},
    {2003, 3027},
    {2007, 3019},
    {2008, 3020},
    {2005, 3017},
    {2006, 3018},
    {2004, 3016},
    {2012, 3024},
    {2010, 3023},
    {2009, 3021},
    {2011, 3022},
    {2015, 3028},
    {2014, 3025},
    {2013, 3026},
}};
inline constexpr int kCopiesEdit = 2017;
inline constexpr int kCopiesUpDown = 2018;
inline constexpr int kInkInfoButton = 1011;
inline constexpr int kMediaTypeCombo = 2002;
inline constexpr int kMediaTypeGroup = 2;

// Language strings.
inline constexpr int kStrPrintSettingTitle = 801;
inline constexpr int kStrCopiesLabel = 813;
inline constexpr int kStrConflict = 10624;
inline constexpr int kStrCopiesRange = 10626;

// The option table the Print Setting dialog and its checks read.
PrinterOptionInfo& DialogOptionTable();

class CPrintSettingDialog : public vbdlg::Dialog {
public:
    explicit CPrintSettingDialog(void* parent = nullptr);
    ~CPrintSettingDialog() override;

    void SetSettings(PrintSettingRecord settings);
    void CopyOptionTable(const PrinterOptionInfo* table);
    void GetSettings(PrintSettingRecord* settings) const;

    bool OnCommand(uint32_t wParam, intptr_t lParam) override;
    bool OnCommandMap(int id, int code) override;
    void DoDataExchange(vbdlg::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnInkInfo();

    // The constraint checks over the PPD's "*UIConstraints:" lines: 0, or
    // -1 when the PPD does not open.
    int CheckConstraints();
    int MarkDropDownConstraints(uint32_t wParam);

    void FillOptionCombo(int comboId, int group, int selection);
    void SetItemImage(int comboId, int item, int image);
    void GetComboSelection(int comboId, int* out);
    void SetLangControlText(int controlId, int n);
    void SetLangItemText(int controlId, int stringId);
    void SetGroupLabel(int controlId, int group);
    int HasConflict() const;

    int32_t selection(int group) const { return selections_[static_cast<std::size_t>(group)]; }
    int32_t copies() const { return copies_; }
    const ComboConflictEntry& entry(int group) const { return entries_[static_cast<std::size_t>(group)]; }

private:
    // The keyword of the option the ink kind names in the "*Option1" group,
    // or "" when there is none.
    std::string InkOptionKeyword() const;
    std::string CurrentChoiceKeyword(int group) const;
    void RefreshSelections();

    std::array<int32_t, kPrintSettingGroups> selections_;
    int32_t copies_ = 0;
    const vbdlg::Bitmap* imageList_ = nullptr;
    std::array<ComboConflictEntry, kPrintSettingGroups> entries_{};
};

}  // namespace vbdialogs
