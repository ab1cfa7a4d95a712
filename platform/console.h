#pragma once
// The process's console output (standard output) and its error stream.
// Each call writes its text whole and flushes it.
#include <string_view>

namespace vbp {

void ConsoleWrite(std::string_view text);
void ErrorWrite(std::string_view text);

}  // namespace vbp
