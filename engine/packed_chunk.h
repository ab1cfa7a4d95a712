#pragma once
// Packed data chunks: reader (the unpacker behind every chunk feed, in
// packed_chunk.cpp) and writer (used by the sample-data generator and the
// tests, in packed_chunk_writer.cpp).
//
// Layout: signature 7A CF 86 5C 7D 90 3C B9 (last byte BA: a colour LUT whose
// body is stored plane by plane), uint32 packed length L, then the packed
// stream of L bytes: uint32 unpacked size N, then symbols coded most
// significant bit first. The stream is LZ77 over a 16 KB window with
// adaptive canonical Huffman codes of at most 12 bits over 392 symbols
// (0-255 literals, 256 invalid, 257-391 matches: distance class t / 9 and
// length class t % 9 of t = symbol - 257); the code is rebuilt from symbol
// counts after 1,096 symbols and then every 3,704.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/eng_memory.h"

inline constexpr std::size_t kPackedSignatureSize = 8;
inline constexpr std::size_t kPackedStreamOffset = 12;
inline constexpr std::array<std::uint8_t, 8> kPackedSignature = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9};
inline constexpr std::uint8_t kPackedPlanarLastByte = 0xBA;

inline constexpr int kPackedSymbolCount = 392;
inline constexpr int kPackedInvalidSymbol = 256;
inline constexpr int kPackedFirstMatch = 257;
inline constexpr int kPackedCodeBits = 12;
inline constexpr int kPackedLookupSize = 1 << kPackedCodeBits;
inline constexpr int kPackedWindowSize = 16384;
inline constexpr int kPackedMaxDistance = kPackedWindowSize - 1;
inline constexpr int kPackedMinMatch = 3;
inline constexpr int kPackedMaxMatch = 257;
inline constexpr int kPackedRebuildAt = 4096;     // counter value that triggers a rebuild
inline constexpr int kPackedFirstCounter = 3000;  // first rebuild after 1,096 symbols

struct HuffmanTreeNode {
    std::int32_t first;  // child: >= 0 a node index, < 0 a leaf
    std::int32_t second;
    std::int32_t weight;
};

// One unpacker per feed call; its output buffer grows to the largest result.
struct ChunkUnpacker {
    std::int32_t lookup[kPackedLookupSize];  // symbol by the next 12 stream bits
    std::int32_t codeLength[kPackedSymbolCount];
    std::int32_t frequency[kPackedSymbolCount];
    std::int32_t counter;                  // symbols since the last code build
    std::uint8_t ring[kPackedWindowSize];  // the last output bytes
    std::uint8_t* outEnd;
    std::uint8_t* outPos;
    std::int32_t order[kPackedSymbolCount];  // scratch of the code build
    HuffmanTreeNode nodes[kPackedSymbolCount - 1];
    EngBlock raw;  // the unpacker's own block
    EngBlock outRaw;
    std::uint8_t* outData;
    std::size_t outCapacity;
    std::size_t resultSize;
    std::uint8_t unpacked;  // 1 when the last result is a copy
};

// Allocates an unpacker: 0; 257 for a null out-pointer or failed allocation;
// 258 when the lock fails.
int EngCreateUnpacker(ChunkUnpacker** out);
// Makes *result the usable chunk: the chunk itself when not packed, else the
// unpacked copy in the unpacker's buffer. 0, -200, -300 or 257..260.
int EngUnpackChunk(ChunkUnpacker* unpacker, std::span<const std::uint8_t> chunk, std::span<const std::uint8_t>* result);
// Releases the output buffer and the unpacker: 0, 259 or 260 (260 for null).
int EngDestroyUnpacker(ChunkUnpacker* unpacker);

// The feed calls of both facades: unpacks chunk into a fresh buffer (or takes
// it as it is when it is not packed), hands the usable bytes to step, and
// releases the buffer again. Answers the unpacking failure, else step's
// status, else the release failure.
template <class Step>
int EngWithUnpackedChunk(std::span<const std::uint8_t> chunk, Step&& step)
{
    ChunkUnpacker* unpacker = nullptr;
    if (const int status = EngCreateUnpacker(&unpacker); status != 0) return status;
    std::span<const std::uint8_t> usable;
    if (const int status = EngUnpackChunk(unpacker, chunk, &usable); status != 0) {
        EngDestroyUnpacker(unpacker);
        return status;
    }
    const int stepStatus = step(usable);
    const int destroyStatus = EngDestroyUnpacker(unpacker);
    return stepStatus != 0 ? stepStatus : destroyStatus;
}

// Decodes stream (the packed length L being stream.size()) into out; answers
// the bytes written, L for an empty result, or 0 on failure.
std::size_t EngDecodePacked(std::span<const std::uint8_t> stream, std::uint8_t* out, std::size_t capacity,
                            ChunkUnpacker& unpacker);
// Rebuilds code lengths and the lookup table from the frequencies, then
// resets the frequencies to 1 and the counter to symbolCount.
void EngBuildHuffmanTable(int symbolCount, ChunkUnpacker& unpacker);
// Appends a byte at the output position: 1, or 0 when the output is full.
inline int EngPutByte(std::uint8_t value, ChunkUnpacker& unpacker) noexcept
{
    if (unpacker.outPos >= unpacker.outEnd) return 0;
    *unpacker.outPos++ = value;
    return 1;
}
// Puts a planar colour LUT body back into node order in place: 0, -300, or
// 257..260.
int EngInterleaveLutPlanes(std::span<std::uint8_t> lut);

// Writer (engine/packed_chunk_writer.cpp, in the library vb_packed_chunk_writer
// that the generator, tests, fuzz targets and benchmarks link and the
// product does not). Packs data into a packed chunk (literals and greedy matches). With
// planarLut, data is a colour LUT in node order: its body is stored plane by
// plane and the chunk carries the planar signature; an image that is not a
// colour LUT of a known format gives an empty vector.
std::vector<std::uint8_t> EngPackChunk(std::span<const std::uint8_t> data, bool planarLut = false);
// The packed stream alone (uint32 size, then the symbols).
std::vector<std::uint8_t> EngEncodePacked(std::span<const std::uint8_t> data);
// Rewrites a colour LUT body from node order to plane order in place (the
// inverse of EngInterleaveLutPlanes): 0 or -300.
int EngDeinterleaveLutPlanes(std::span<std::uint8_t> lut);
