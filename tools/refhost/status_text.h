#pragma once
// The printer's status and ink levels in words, as the reference host shows
// them: what the printer is doing, its error with the printer's own message,
// and each ink's level and kind, with a low or empty ink and an error marked
// so that they stand out.
#include <vorne_backend.h>

#include <string>

namespace refhost {

// At or below this level (in %) an ink is marked low.
inline constexpr int kLowInkPercent = 15;

// What the printer status code says.
std::string PrinterStateText(const PrinterStatus& status);
// The ink levels: "cyan 5 % LOW, ...", or that the printer reported none.
std::string InkLevelsText(const InkInfo& ink);
// True when the printer reports an error or an ink is low.
bool NeedsAttention(const PrinterStatus& status, const InkInfo& ink);
// Lines "printer: ...", "ink: ..." with a leading "ATTENTION" line when
// NeedsAttention; every line starts with prefix.
std::string StatusReport(const PrinterStatus& status, const InkInfo& ink, const std::string& prefix);
// Where the status is asked: $VB_STATUS_ENDPOINT, else the printer's host at
// the data port + 1 when the output is host:port; empty when nowhere.
std::string StatusEndpointText(const std::string& output);

}  // namespace refhost
