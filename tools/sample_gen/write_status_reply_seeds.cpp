// Seed corpus of the status-reply fuzz target, written with the reply
// writers: text and block replies of the printer, the ignored reply, and
// damaged ones (cut short, overlong, fields overrunning their area).
#include <cstdint>
#include <string>
#include <vector>

#include "host/status_query.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Makes printer replies with the vbhost text and block writers, or from plain strings, and stores
// each as a seed of one target. One complete block reply is the base of three damaged ones: each
// works on its own copy, so changes do not add up. The patches use fixed byte offsets and
// therefore depend on the layout WriteBlockReply produces; a change there means checking them
// again.
constexpr const char* kTarget = "status_reply";

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void WriteStatusReplySeeds(const SamplePrinter&, const SampleFolders& folders)
{
    const std::uint8_t levels[7] = {90, 80, 70, 60, 50, 40, 30};
    // 31 characters: a digit, 29 dashes and a letter.
    const std::string ink = "1" + std::string(29, '-') + "B";
    WriteFuzzSeed(folders, kTarget, "text_ready", Bytes(vbhost::WriteTextReply("00", 0, levels, ink)));
    WriteFuzzSeed(folders, kTarget, "text_error", Bytes(vbhost::WriteTextReply("00", 0x1A, levels, "5")));
    WriteFuzzSeed(folders, kTarget, "text_busy", Bytes(vbhost::WriteTextReply("40", 0, levels, ink)));
    WriteFuzzSeed(folders, kTarget, "text_unknown_pair", Bytes(vbhost::WriteTextReply("10", 0, levels, ink)));
    WriteFuzzSeed(folders, kTarget, "ignored", Bytes("@QRL STATUS CODE=1234"));
    WriteFuzzSeed(folders, kTarget, "no_status", Bytes("No Printer Status"));

    // Braces make this one byte of value 3, the entry size, not three zero bytes. Eight entries of
    // three bytes follow, 25 bytes in all.
    std::vector<std::uint8_t> inks{3};
    for (int c : {1, 2, 3, 0, 4, 5, 8, 12}) {
        const auto code = static_cast<std::uint8_t>(c);
        // Only code 1 gets a non-zero first byte: it yields 11, 1, 11, while code 12 yields 0, 12,
        // 22.
        inks.push_back(code == 1 ? 11 : 0);
        inks.push_back(code);
        inks.push_back(static_cast<std::uint8_t>(10 + code));
    }
    // The last field carries no data, which covers a zero-length field at the end of the block.
    const std::vector<vbhost::BlockReplyField> full{
        {vbhost::kFieldPrinterStatus, {0}},
        {vbhost::kFieldError, {5}},
        {vbhost::kFieldPaperPath, {2}},
        {vbhost::kFieldByte13, {7}},
        {vbhost::kFieldInkLevels, inks},
        {vbhost::kFieldSerialNumber, {'V', 'P', '0', '0', '0', '0', '0', '0', '0', '1'}},
        {vbhost::kFieldPrinterBlock, {1, 2, 3, 4, 5, 6, 7, 8}},
        {27, {}},
    };
    const std::vector<std::uint8_t> block = vbhost::WriteBlockReply(full);
    WriteFuzzSeed(folders, kTarget, "block_full", block);
    WriteFuzzSeed(
        folders, kTarget, "block_truncated",
        std::vector<std::uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(block.size() / 2)));
    std::vector<std::uint8_t> overrun = block;
    // Only this byte drops by three; the fields keep their full length and so no longer fit the
    // area.
    overrun[10] = static_cast<std::uint8_t>(overrun[10] - 3);
    WriteFuzzSeed(folders, kTarget, "block_overrun", overrun);
    std::vector<std::uint8_t> oversized = block;
    oversized[10] = 0xFF;
    oversized[11] = 0x01;
    WriteFuzzSeed(folders, kTarget, "block_oversized", oversized);
    // Parentheses matter here: 200 zero bytes, where braces would give two bytes. Two steps of 128
    // bring a byte-wide position back to 0.
    const std::vector<vbhost::BlockReplyField> cycling{{vbhost::kFieldInkLevels, std::vector<std::uint8_t>(200, 0)}};
    std::vector<std::uint8_t> cycle = vbhost::WriteBlockReply(cycling);
    cycle[14] = 128;  // entry size that divides 256
    WriteFuzzSeed(folders, kTarget, "block_ink_entry_128", cycle);
}

SampleWriter status_reply_seeds_writer{"status reply fuzz seeds", &WriteStatusReplySeeds};

}  // namespace
}  // namespace vbsample
