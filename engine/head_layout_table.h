#pragma once
// The head layout table (chunk 991): how the printer's ranks are laid out
// (heads, nozzle rows, dot sizes), which heads feed each output channel of
// an ink set, and which nozzle row and dot size a weave takes as reference.
// The drop-weight linearisation reads it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int32_t kHeadLayoutChunk = 991;
inline constexpr int kLayoutMaxChannels = 12;

// Reader answers besides 0.
inline constexpr int kLayoutBadTag = 1;
inline constexpr int kLayoutBadRecord = 2;
inline constexpr int kLayoutMisplacedEnd = 3;
inline constexpr int kLayoutBadVersion = 4;

struct HeadLayout {
    int32_t heads;
    int32_t rows;
    int32_t sizes;
    int32_t channelCount;
    int32_t channelKeys[kLayoutMaxChannels];  // 255 = none
    int32_t weightsPerChannel;                // 0: no channel record applied
    int32_t headPositions[kLayoutMaxChannels][2];
    int32_t weaveRow;
    int32_t referenceSize;
    int32_t noLinearisation;  // 1: the weave asks for none
};

// Reads the table for an engine's ink-set type, ink-set name and weave
// name: 0, or one of the codes above. Head positions are checked against
// the head count, channels against the head count and the channel table.
int CcReadHeadLayoutTable(std::span<const uint8_t> chunk, int32_t inkSetType, const char* inkSetName,
                          const char* weaveName, HeadLayout& out);

// Writer.
struct HeadLayoutSpec {
    uint8_t heads = 4, rows = 1, sizes = 3;
    struct ChannelSet {
        uint8_t inkSetType = 1;
        std::string name;                            // empty: every ink set
        uint8_t weights = 1;                         // head positions per channel
        std::vector<std::vector<uint8_t>> channels;  // {key, positions...}
    };
    std::vector<ChannelSet> channelSets;
    struct WeaveEntry {
        std::string name;
        uint8_t value = 0;  // 255 none, else size << 4 | row
    };
    std::vector<WeaveEntry> weaves;
};
std::vector<uint8_t> CcWriteHeadLayoutTable(const HeadLayoutSpec& layout);
