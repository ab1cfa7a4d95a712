#pragma once
// The input form of the chunk-feed fuzz targets: records {uint16 id, uint32
// size, bytes}, little-endian; a record cut short by the input's end keeps
// what there is.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace fuzzinput {

using ChunkSet = std::map<int32_t, std::vector<uint8_t>>;

inline ChunkSet ParseChunkRecords(const uint8_t* data, size_t size)
{
    ChunkSet chunks;
    size_t at = 0;
    while (at + 6 <= size) {
        const int32_t id = data[at] | (data[at + 1] << 8);
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(data[at + 2 + i]) << (8 * i);
        at += 6;
        const size_t take = length < size - at ? length : size - at;
        chunks[id].assign(data + at, data + at + take);
        at += take;
    }
    return chunks;
}

}  // namespace fuzzinput
