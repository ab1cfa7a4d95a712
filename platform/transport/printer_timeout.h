#pragma once
// How long the road waits for a printer that does not take its bytes: a
// write that cannot go on for this long fails, and the open of a printer job
// stops retrying after it. $VB_XPRT_TIMEOUT_MS, 60 s when unset or unusable.
#include <chrono>
#include <cstdlib>

namespace vbxprt {

inline constexpr int kDefaultPrinterTimeoutMs = 60000;

inline int PrinterTimeoutMs()
{
    const char* text = std::getenv("VB_XPRT_TIMEOUT_MS");
    if (text == nullptr) return kDefaultPrinterTimeoutMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || ms <= 0 || ms > 24L * 3600 * 1000) return kDefaultPrinterTimeoutMs;
    return static_cast<int>(ms);
}

}  // namespace vbxprt
