#pragma once
// Diagnostic messages on the process's console output.
#include <cstdarg>

// Formats the message (at most 511 characters, cut beyond) and writes it to
// standard output without adding a line end.
void PrintConsoleError(const char* format, ...) __attribute__((format(printf, 1, 2)));
