#pragma once
// The settings dialogs' own resources: dialog templates 170 (Ink Setting),
// 2000 (Print Setting), 2001 (Paper Configuration) and 2002 (Ink
// Information), the ink-tube pictures "IIU", "IID", "IIF" and "IIX" of the
// Print Setting dialog's ink button, and bitmap 2008, the two 16 x 16 item
// images (none, warning mark) of its combos.
#include "platform/dialog/dialog_template.h"

namespace vbdialogs {

inline constexpr int kInkSettingTemplate = 170;
inline constexpr int kPrintSettingTemplate = 2000;
inline constexpr int kPaperConfigurationTemplate = 2001;
inline constexpr int kInkInformationTemplate = 2002;
inline constexpr const char* kItemImagesBitmap = "#2008";
inline constexpr int kItemImageWidth = 16;

const vbdlg::ResourceTable& DialogResources();

}  // namespace vbdialogs
