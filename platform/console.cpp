/*
 * Sends diagnostic text to a handler held in one atomic pointer, where null stands for the
 * built-in console writer.
 */
#include "platform/console.h"

#include <atomic>
#include <cstdio>

namespace vbp {
namespace {

std::atomic<DiagnosticHandler> installed{nullptr};

void WriteToConsole(ConsoleStream stream, std::string_view text)
{
    std::FILE* out = stream == ConsoleStream::kError ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

}  // namespace

void Diagnose(ConsoleStream stream, std::string_view text)
{
    // Read once, so the null test and the call use the same handler even during a swap.
    const DiagnosticHandler handler = installed.load(std::memory_order_acquire);
    (handler != nullptr ? handler : WriteToConsole)(stream, text);
}

DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler)
{
    return installed.exchange(handler, std::memory_order_acq_rel);
}

}  // namespace vbp
