#pragma once
// The back end's diagnostic sink: every console line of the library goes
// through Diagnose, which hands it to the installed handler. The default
// handler writes the text whole to the process's standard output or error
// stream and flushes it. Tests install a handler of their own to see the
// lines; the sink is internal to the library and not exported.
#include <string_view>

namespace vbp {

enum class ConsoleStream {
    kOutput,  // standard output
    kError,   // standard error
};

using DiagnosticHandler = void (*)(ConsoleStream stream, std::string_view text);

void Diagnose(ConsoleStream stream, std::string_view text);
// Installs handler (null: the default one) and answers the handler it
// replaces (null when that was the default).
DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler);

inline void ConsoleWrite(std::string_view text) { Diagnose(ConsoleStream::kOutput, text); }
inline void ErrorWrite(std::string_view text) { Diagnose(ConsoleStream::kError, text); }

}  // namespace vbp
