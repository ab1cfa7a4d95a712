// Decoder speed of packed chunks: unpacking through a fresh unpacker per
// chunk, as the chunk feeds do, for text-like and table-like content.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/packed_chunk.h"

namespace {

std::vector<std::uint8_t> TableLike(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    std::uint32_t v = 1;
    for (std::size_t i = 0; i < n; ++i) {
        v = v * 1664525u + 1013904223u;
        // Smooth ramps with a little noise, like LUT and dot-table bodies.
        out[i] = static_cast<std::uint8_t>((i % 512) / 2 + ((v >> 28) & 3));
    }
    return out;
}

std::vector<std::uint8_t> TextLike(std::size_t n)
{
    const std::string line = "1440 720 2 glossy 3 102 202 302 @ mode row\n";
    std::vector<std::uint8_t> out;
    while (out.size() < n) out.insert(out.end(), line.begin(), line.end());
    out.resize(n);
    return out;
}

void Unpack(benchmark::State& state, const std::vector<std::uint8_t>& data)
{
    const std::vector<std::uint8_t> chunk = EngPackChunk(data);
    for (auto _ : state) {
        ChunkUnpacker* u = nullptr;
        EngCreateUnpacker(&u);
        std::span<const std::uint8_t> out;
        benchmark::DoNotOptimize(EngUnpackChunk(u, chunk, &out));
        benchmark::DoNotOptimize(out.data());
        EngDestroyUnpacker(u);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

void BM_UnpackTableLike(benchmark::State& state) { Unpack(state, TableLike(static_cast<std::size_t>(state.range(0)))); }
void BM_UnpackTextLike(benchmark::State& state) { Unpack(state, TextLike(static_cast<std::size_t>(state.range(0)))); }

BENCHMARK(BM_UnpackTableLike)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_UnpackTextLike)->Arg(16 << 10)->Arg(256 << 10);

}  // namespace
