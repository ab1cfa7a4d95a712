// The packed-chunk writer: packs data into the chunk layout that
// engine/packed_chunk.cpp unpacks (literals and greedy matches over the same
// adaptive code). Only the sample-data generator, the tests, the fuzz
// targets and the benchmarks write chunks, so this file is built into a
// library of its own that the product library does not link.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/packed_chunk.h"

namespace {

// Match classes: a distance or a length as its class and extra bits.
struct ClassValue {
    int cls;              // 0 repeats the previous value, k >= 1 gives 2^(k-1) + extra
    std::uint32_t extra;  // k - 1 bits
};

ClassValue ClassOf(int value, int previous)
{
    if (value == previous) return ClassValue{0, 0};
    int k = 1;
    while ((1 << k) <= value) ++k;
    return ClassValue{k, static_cast<std::uint32_t>(value - (1 << (k - 1)))};
}

// Writes bits most significant first, padding the last byte with zeros.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(std::uint32_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> i) & 1u));
            if (++used_ == 8) Flush();
        }
    }
    void Finish()
    {
        if (used_ == 0) return;
        acc_ = static_cast<std::uint8_t>(acc_ << (8 - used_));
        Flush();
    }

private:
    void Flush()
    {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    std::vector<std::uint8_t>& out_;
    std::uint8_t acc_ = 0;
    int used_ = 0;
};

// The adaptive code exactly as the decoder sees it.
class EncoderModel {
public:
    EncoderModel() : model_(std::make_unique<ChunkUnpacker>())
    {
        std::fill(std::begin(model_->frequency), std::end(model_->frequency), 1);
        Rebuild();
        model_->counter = kPackedFirstCounter;
    }
    void Emit(BitWriter& out, int symbol)
    {
        out.Put(code_[symbol], model_->codeLength[symbol]);
        ++model_->frequency[symbol];
        if (++model_->counter >= kPackedRebuildAt) Rebuild();
    }

private:
    void Rebuild()
    {
        EngBuildHuffmanTable(kPackedSymbolCount, *model_);
        for (int e = 0; e < kPackedLookupSize;) {
            const std::int32_t symbol = model_->lookup[e];
            const int length = model_->codeLength[symbol];
            code_[symbol] = static_cast<std::uint32_t>(e) >> (kPackedCodeBits - length);
            e += 1 << (kPackedCodeBits - length);
        }
    }
    std::unique_ptr<ChunkUnpacker> model_;
    std::uint32_t code_[kPackedSymbolCount] = {};
};

// Greedy longest-match search over hash chains of 3-byte prefixes.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const std::uint8_t> data)
        : data_(data), head_(kHashSize, -1), chain_(data.size(), -1)
    {}
    struct Match {
        int distance;
        int length;
    };
    Match Find(std::size_t pos) const
    {
        Match best{0, 0};
        if (pos + kPackedMinMatch > data_.size()) return best;
        const std::size_t limit = std::min<std::size_t>(kPackedMaxMatch, data_.size() - pos);
        int candidate = head_[Hash(pos)];
        for (int depth = 0; candidate >= 0 && depth < kMaxChain; ++depth) {
            const std::size_t distance = pos - static_cast<std::size_t>(candidate);
            if (distance > static_cast<std::size_t>(kPackedMaxDistance)) break;
            std::size_t length = 0;
            while (length < limit && data_[candidate + length] == data_[pos + length]) ++length;
            if (length > static_cast<std::size_t>(best.length)) {
                best = Match{static_cast<int>(distance), static_cast<int>(length)};
                if (length == limit) break;
            }
            candidate = chain_[static_cast<std::size_t>(candidate)];
        }
        if (best.length < kPackedMinMatch) return Match{0, 0};
        return best;
    }
    void Insert(std::size_t pos)
    {
        if (pos + kPackedMinMatch > data_.size()) return;
        const std::size_t h = Hash(pos);
        chain_[pos] = head_[h];
        head_[h] = static_cast<int>(pos);
    }

private:
    static constexpr std::size_t kHashSize = 1u << 15;
    static constexpr int kMaxChain = 48;
    std::size_t Hash(std::size_t pos) const
    {
        const std::uint32_t v = static_cast<std::uint32_t>(data_[pos]) |
                                (static_cast<std::uint32_t>(data_[pos + 1]) << 8) |
                                (static_cast<std::uint32_t>(data_[pos + 2]) << 16);
        return (v * 2654435761u) >> 17;
    }
    std::span<const std::uint8_t> data_;
    std::vector<int> head_;
    std::vector<int> chain_;
};

void PutClassExtra(BitWriter& out, ClassValue v)
{
    if (v.cls >= 2) out.Put(v.extra, v.cls - 1);
}

}  // namespace

std::vector<std::uint8_t> EngEncodePacked(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> stream(4);
    EngWriteLE32(stream.data(), static_cast<std::uint32_t>(data.size()));
    if (data.empty()) return stream;

    BitWriter out(stream);
    EncoderModel model;
    MatchFinder finder(data);
    int previousDistance = 1;
    int previousLength = 1;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const MatchFinder::Match match = finder.Find(pos);
        if (match.length == 0) {
            model.Emit(out, data[pos]);
            finder.Insert(pos);
            ++pos;
            continue;
        }
        const ClassValue d = ClassOf(match.distance, previousDistance);
        const ClassValue l = ClassOf(match.length - 2, previousLength);
        model.Emit(out, kPackedFirstMatch + d.cls * 9 + l.cls);
        PutClassExtra(out, d);
        PutClassExtra(out, l);
        previousDistance = match.distance;
        previousLength = match.length - 2;
        for (int i = 0; i < match.length; ++i) finder.Insert(pos + static_cast<std::size_t>(i));
        pos += static_cast<std::size_t>(match.length);
    }
    out.Finish();
    // The reader refuses a stream exactly 12 bytes longer than its result; a
    // trailing byte that is never read avoids that length.
    if (stream.size() == data.size() + kPackedStreamOffset) stream.push_back(0);
    return stream;
}

std::vector<std::uint8_t> EngPackChunk(std::span<const std::uint8_t> data, bool planarLut)
{
    std::vector<std::uint8_t> body(data.begin(), data.end());
    if (planarLut && EngDeinterleaveLutPlanes(body) != 0) return {};
    const std::vector<std::uint8_t> stream = EngEncodePacked(body);
    std::vector<std::uint8_t> chunk(kPackedStreamOffset);
    std::copy(kPackedSignature.begin(), kPackedSignature.end(), chunk.begin());
    if (planarLut) chunk[kPackedSignatureSize - 1] = kPackedPlanarLastByte;
    EngWriteLE32(&chunk[8], static_cast<std::uint32_t>(stream.size()));
    chunk.insert(chunk.end(), stream.begin(), stream.end());
    return chunk;
}
