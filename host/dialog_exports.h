#pragma once
// The dialog exports' frame: each export keeps the module's resource state
// for its whole run (missing language strings are shown as message boxes
// of the dialog view), loads the language module of the system's language,
// runs its dialog modally on the host's record and frees the module again.
#include <vorne_backend.h>

namespace vbhost {

// The body of CallInitPrinterOptionInfo: with fewer than two ink
// combinations in the table's first group it stores "InkCombination" = 0;
// otherwise it runs the Ink Setting dialog, which stores the choice.
// Answers 0.
int InitPrinterOptionInfo(const PrinterOptionInfo* table);

}  // namespace vbhost
