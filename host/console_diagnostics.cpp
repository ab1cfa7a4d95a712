/*
 * Formats a printf-style message into a fixed stack buffer and writes it to the console.
 */
#include "host/console_diagnostics.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"

void PrintConsoleError(const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    // vsnprintf answers the uncut length, so a message of 600 characters shows 511.
    const size_t shown =
        static_cast<size_t>(length) < sizeof message ? static_cast<size_t>(length) : sizeof message - 1;
    vbp::ConsoleWrite(std::string_view(message, shown));
}
