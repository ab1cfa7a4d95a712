#pragma once
// The dialog exports' frame: each export keeps the module's resource state
// for its whole run (missing language strings are shown as message boxes
// of the dialog view), loads the language module of the system's language,
// runs its dialog modally on the host's record and frees the module again.
#include <vorne_backend.h>

namespace vbhost {

// The Ink Setting dialog on a copy of the table, run modally; it stores the
// ink combination itself. CallInitPrinterOptionInfo installs it as the
// launcher of InitPrinterOptionInfo (host/calibration.h).
void RunInkSettingDialog(const PrinterOptionInfo* table);

}  // namespace vbhost
