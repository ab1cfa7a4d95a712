#pragma once
// The reference host's dialog runs: starts the back end, opens one of its
// settings dialogs through its export with host records of its own, and
// prints what the records hold after the dialog closed.
#include <filesystem>
#include <string>

namespace refhost {

struct DialogRun {
    std::string kind;  // "print-setting", "paper-configuration" or "ink-setting"
    std::filesystem::path printer, common, temp;
    std::string output;
    int mediaIndex = 0;
};

// True for a kind RunDialog knows.
bool IsDialogKind(const std::string& kind);
// Exit code: 0 when the export ran (whatever the dialog's result), 3 when an
// entry point is missing, 4 when the back end did not start.
int RunDialog(void* library, const DialogRun& run);

}  // namespace refhost
