/*
 * Recognises a packed chunk by its signature, decodes its LZ77 and Huffman stream into a buffer
 * the unpacker owns, and, for the planar form, puts the colour LUT body back into node order. A
 * chunk without the signature is handed back as it came. The lookup table, symbol counts, window
 * and output position live in one ChunkUnpacker, and every decode starts them afresh, so one
 * unpacker can serve several chunks in turn. The code is adaptive: symbol counts feed the next
 * code build, so sort order, tie rules and rebuild points are part of the data format. An unpacker
 * is created first, used any number of times, then destroyed, which also ends the life of its last
 * unpacked result.
 */
#include "engine/packed_chunk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/engine_status.h"

namespace {

constexpr int kDepthCounters = 17;         // depths 0..16
constexpr std::int32_t kNoWeight = 32767;  // weight of a missing candidate in the tree build

// ---------------------------------------------------------------------------
// Code build: shared by the decoder and the encoder, which must agree on
// every code they use.

// Sorts order[] by frequency, largest first; equal frequencies keep their
// order relative to the gap sequence, exactly as the stored chunks expect.
void SortByFrequency(int n, std::int32_t* frequency, std::int32_t* order)
{
    // A Shell sort with gaps 196, 98, 49, 24, 12, 6, 3, 1 for 392 symbols. It is not stable, and
    // where ties land depends on these gaps, so another sort, even a stable one, would give
    // different codes and misread existing chunks.
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            for (int j = i; j >= gap && frequency[j - gap] < frequency[j]; j -= gap) {
                std::swap(frequency[j - gap], frequency[j]);
                std::swap(order[j - gap], order[j]);
            }
        }
    }
}

// Builds n - 1 nodes from the sorted frequencies (leaves from the end of the
// order, nodes in creation order); answers the root index.
int BuildTree(int n, const std::int32_t* sortedFrequency, HuffmanTreeNode* nodes)
{
    // Node weights never fall in creation order, so the smallest unused item is always either the
    // last unused leaf or the oldest unused node, and no heap is needed.
    int nextLeaf = n - 1;  // last unused leaf (smallest frequency)
    int oldestNode = 0;    // oldest unused node
    for (int built = 0; built < n - 1; ++built) {
        std::int32_t children[2];
        std::int32_t weight = 0;
        for (std::int32_t& child : children) {
            const std::int32_t nodeWeight = oldestNode < built ? nodes[oldestNode].weight : kNoWeight;
            const std::int32_t leafWeight = nextLeaf >= 0 ? sortedFrequency[nextLeaf] : kNoWeight;
            // The strict comparison gives a tie to the leaf. Real weights stay far below
            // kNoWeight: between builds the frequencies add up to at most 392 + 3704 = 4096.
            if (nodeWeight < leafWeight) {
                child = oldestNode++;
                weight += nodeWeight;
            } else {
                // A leaf is stored as -1 minus its position in the sorted order, not its symbol,
                // so position 0 becomes -1 and stays distinct from node 0.
                child = -1 - nextLeaf--;
                weight += leafWeight;
            }
        }
        nodes[built] = HuffmanTreeNode{children[0], children[1], weight};
    }
    return n - 2;
}

// Counts leaves per depth (the root's children at depth 1).
void CountDepths(const HuffmanTreeNode* nodes, int root, int* depthCount)
{
    struct Pending {
        std::int32_t node;
        int depth;
    };
    // Each of the at most 391 inner nodes is pushed once, so the stack cannot fill up.
    Pending stack[kPackedSymbolCount];
    int top = 0;
    stack[top++] = Pending{root, 0};
    while (top > 0) {
        const Pending p = stack[--top];
        for (const std::int32_t child : {nodes[p.node].first, nodes[p.node].second}) {
            // Leaves deeper than 16 are counted at 16, which keeps the index inside depthCount.
            const int depth = std::min(p.depth + 1, kDepthCounters - 1);
            if (child < 0) {
                ++depthCount[depth];
            } else if (top < kPackedSymbolCount) {
                stack[top++] = Pending{child, depth};
            }
        }
    }
}

// Limits code lengths to 12 bits keeping the code complete.
void LimitDepths(int* depthCount)
{
    int i = kDepthCounters - 1;
    while (i > kPackedCodeBits) {
        if (depthCount[i] == 0) {
            --i;
            continue;
        }
        // Two leaves at depth i are removed: one takes their parent's place at i - 1, the other
        // joins a leaf from the nearest shallower level j that has one, making two at j + 1. The
        // leaf total and the sum of 2^-depth stay the same. With i = 13 and j = 11, depth 13 loses
        // two, depth 12 gains three and depth 11 loses one.
        int j = i - 2;
        while (j > 0 && depthCount[j] == 0) --j;
        depthCount[i] -= 2;
        depthCount[i - 1] += 1;
        depthCount[j + 1] += 2;
        depthCount[j] -= 1;
    }
}

// Canonical codes in sorted order: lengths and the 12-bit lookup table.
void AssignCodes(int n, const std::int32_t* order, const int* depthCount, std::int32_t* codeLength,
                 std::int32_t* lookup)
{
    // In the first build all 392 frequencies are 1, giving 120 codes of 8 bits and 272 of 9.
    // Symbol 0 gets code 0 and lookup entries 0-15; symbol 120 gets code 120 << 1 = 240 and
    // entries 1920-1927; symbol 391 ends the table at entry 4095.
    unsigned code = 0;
    int depth = 0;
    int remaining = 0;
    for (int pos = 0; pos < n; ++pos) {
        while (remaining == 0 && depth < kPackedCodeBits) {
            ++depth;
            code <<= 1;
            remaining = depthCount[depth];
        }
        const std::int32_t symbol = order[pos];
        codeLength[symbol] = depth;
        // A code of length depth owns every 12-bit pattern that begins with it, so one lookup
        // finds the symbol whatever bits follow.
        const unsigned span = 1u << (kPackedCodeBits - depth);
        const unsigned start = code << (kPackedCodeBits - depth);
        // A complete code always fits; the guard keeps a broken count inside the table.
        for (unsigned e = start; e < start + span && e < static_cast<unsigned>(kPackedLookupSize); ++e) {
            lookup[e] = symbol;
        }
        ++code;
        --remaining;
    }
}

// ---------------------------------------------------------------------------
// Decoder

// Reads the stream most significant bit first; bytes past its end read as 0.
struct BitReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    // The low count bits are the unread ones; bits already consumed remain above them until
    // shifted out, so readers must mask.
    std::uint32_t bits;
    int count;

    void Append(int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            const std::uint32_t next = pos < size ? data[pos] : 0u;
            ++pos;
            bits = (bits << 8) | next;
            count += 8;
        }
    }
    // Takes width raw bits, first loading just enough whole bytes. The widest request here is 13
    // bits, for distance class 14, so at most 20 unread bits are held and the 32-bit word
    // suffices.
    std::uint32_t Extra(int width)
    {
        if (count < width) Append((width - count + 7) / 8);
        count -= width;
        return (bits >> count) & ((1u << width) - 1u);
    }
};

void ResetModel(ChunkUnpacker& u)
{
    std::memset(u.lookup, 0, sizeof u.lookup);
    std::memset(u.codeLength, 0, sizeof u.codeLength);
    std::memset(u.frequency, 0, sizeof u.frequency);
    u.counter = 0;
    // With the window zeroed, a match that reaches back before the first output byte copies zeros
    // rather than data from an earlier chunk.
    std::memset(u.ring, 0, sizeof u.ring);
}

void StartModel(ChunkUnpacker& u)
{
    std::fill(std::begin(u.frequency), std::end(u.frequency), 1);
    EngBuildHuffmanTable(kPackedSymbolCount, u);
    // Must follow the build, which sets the counter to 392. Starting at 3000 brings the first
    // rebuild sooner than the later ones.
    u.counter = kPackedFirstCounter;
}

int ClassBase(int cls) { return 1 << (cls - 1); }

// Decodes a match's distance or length from its class.
int ReadClassValue(BitReader& in, int cls, int previous)
{
    // Class 0 repeats the previous distance or length, class 1 means 1, and a higher class adds
    // cls - 1 raw bits to its base: class 4 is 8 plus 3 bits, so 8 to 15.
    if (cls == 0) return previous;
    if (cls == 1) return 1;
    return ClassBase(cls) + static_cast<int>(in.Extra(cls - 1));
}

// A valid stream never yields more than 257 bytes per coded bit (plus the
// zero padding of its last byte); a larger declared size is malformed and
// is refused before any memory is taken for it.
bool PlausibleSize(std::uint64_t unpacked, std::uint64_t streamBytes)
{
    return unpacked <= static_cast<std::uint64_t>(kPackedMaxMatch) * (8 * streamBytes + 16);
}

// ---------------------------------------------------------------------------
// Planar LUT bodies

struct LutBody {
    // Counted from the start of the LUT image, not from the clut block.
    std::size_t offset;
    std::size_t total;     // T = g0 * g1 * g2 * c
    std::size_t channels;  // c
};

bool IsFixedHeaderLut(std::span<const std::uint8_t> lut)
{
    return lut.size() > 14 && (lut[14] == ' ' || lut[14] == '2');
}

// Locates the body of a colour LUT image; -300 when it is not one or the
// body does not fit.
int LocateLutBody(std::span<const std::uint8_t> lut, LutBody* body)
{
    constexpr int kBad = eng_status::kPlanarLutMismatch;
    // At least 17 bytes are required here so that the format bytes 14 to 16 can be read below.
    if (lut.size() < 17 || lut[0] != 'V' || lut[1] != 'N') return kBad;
    std::size_t g0, g1, g2, c, start;
    if (IsFixedHeaderLut(lut)) {
        if (lut[15] != '1' && lut[15] != '2' && lut[15] != '3') return kBad;
        if (lut.size() < 76) return kBad;
        g0 = lut[72], g1 = lut[73], g2 = lut[74], c = lut[75];
        // The g0 + g1 + g2 bytes between the sizes and the body are skipped. A 17 x 17 x 17 grid
        // with 4 channels has its body at 76 + 51 = 127 and 19652 bytes long.
        start = 76 + g0 + g1 + g2;
    } else {
        if (lut[15] != '5' || lut[16] != '5') return kBad;
        // Searches in steps of four bytes for the "clut" tag; the word after it is the offset of
        // the block, which must itself open with "clut".
        std::size_t tag = 16;
        while (tag + 8 <= lut.size() && std::memcmp(&lut[tag], "clut", 4) != 0) tag += 4;
        if (tag + 8 > lut.size()) return kBad;
        const std::size_t block = EngReadLE32(&lut[tag + 4]);
        if (!EngHasBytes(lut, block, 10) || std::memcmp(&lut[block], "clut", 4) != 0) return kBad;
        c = lut[block + 5], g0 = lut[block + 7], g1 = lut[block + 8], g2 = lut[block + 9];
        start = block + 10 + c + g0 + g1 + g2;
    }
    const std::size_t total = g0 * g1 * g2 * c;
    // The zero test must come before the remainder, which would otherwise divide by zero.
    if (total > lut.size() || c == 0 || total % c != 0) return kBad;
    // The body must also end inside the image, not only be no larger than it.
    if (!EngHasBytes(lut, start, total)) return kBad;
    *body = LutBody{start, total, c};
    return eng_status::kOk;
}

// Moves the body between plane order and node order. toNodes: plane p byte k
// goes to node k channel p; otherwise the inverse.
int ReorderLutBody(std::span<std::uint8_t> lut, bool toNodes)
{
    LutBody body{};
    if (const int status = LocateLutBody(lut, &body); status != 0) return status;
    EngScratchBlock scratch;
    EngScratchBlock planeTable;
    if (const int status = scratch.Allocate(body.total); status != 0) return status;
    if (const int status = planeTable.Allocate(body.channels * sizeof(std::uint8_t*)); status != 0) {
        return status;
    }
    std::uint8_t* image = lut.data() + body.offset;
    auto* copy = static_cast<std::uint8_t*>(scratch.data());
    // The reordering reads from this copy and writes into the image, since writing in place would
    // overwrite bytes not yet moved.
    std::memcpy(copy, image, body.total);
    const std::size_t nodes = body.total / body.channels;
    auto** planes = static_cast<std::uint8_t**>(planeTable.data());
    // The plane pointers address the source when going to node order and the destination
    // otherwise. With 4 channels of 4913 nodes, byte 10 of plane 2 is copy[9836] and goes to
    // image[42].
    for (std::size_t p = 0; p < body.channels; ++p) planes[p] = (toNodes ? copy : image) + p * nodes;
    const std::size_t c = body.channels;
    if (toNodes) {
        for (std::size_t k = 0; k < nodes; ++k) {
            std::uint8_t* node = image + k * c;
            for (std::size_t p = 0; p < c; ++p) node[p] = planes[p][k];
        }
    } else {
        for (std::size_t k = 0; k < nodes; ++k) {
            const std::uint8_t* node = copy + k * c;
            for (std::size_t p = 0; p < c; ++p) planes[p][k] = node[p];
        }
    }
    EngFirstError first;
    first.Note(planeTable.Release());
    first.Note(scratch.Release());
    return first.Status();
}

// ---------------------------------------------------------------------------
// Output buffer of the unpacker

int ReleaseOutput(ChunkUnpacker& u)
{
    if (u.outRaw == nullptr) {
        u.outData = nullptr;
        u.outCapacity = 0;
        return eng_status::kOk;
    }
    // A block that fails to unlock is not freed. The fields are cleared on every path, so a later
    // call does not release the same block again.
    int status = eng_status::kOk;
    if (EngUnlock(u.outRaw) != 0) {
        status = eng_status::kUnlockFailed;
    } else if (EngFree(u.outRaw) != 0) {
        status = eng_status::kFreeFailed;
    }
    u.outRaw = nullptr;
    u.outData = nullptr;
    u.outCapacity = 0;
    return status;
}

int GrowOutput(ChunkUnpacker& u, std::size_t size)
{
    if (size <= u.outCapacity) return eng_status::kOk;
    // The old buffer goes before the new one is taken, so its contents are lost and an earlier
    // result that pointed into it becomes invalid. If allocation or locking then fails, the
    // unpacker is left with no buffer and capacity 0.
    if (const int status = ReleaseOutput(u); status != 0) return status;
    EngBlock raw = EngAlloc(size, 0);
    if (raw == nullptr) return eng_status::kAllocFailed;
    void* data = EngLock(raw);
    if (data == nullptr) {
        EngFree(raw);
        return eng_status::kLockFailed;
    }
    u.outRaw = raw;
    u.outData = static_cast<std::uint8_t*>(data);
    u.outCapacity = size;
    return eng_status::kOk;
}

enum class ChunkForm { Plain, Packed, PackedPlanar };

ChunkForm FormOf(std::span<const std::uint8_t> chunk)
{
    if (chunk.size() < kPackedSignatureSize) return ChunkForm::Plain;
    for (std::size_t i = 0; i < kPackedSignatureSize; ++i) {
        if (chunk[i] == kPackedSignature[i]) continue;
        // Only the last signature byte may differ, and only by being the planar marker; any other
        // mismatch makes the chunk plain.
        if (i == kPackedSignatureSize - 1 && chunk[i] == kPackedPlanarLastByte) return ChunkForm::PackedPlanar;
        return ChunkForm::Plain;
    }
    return ChunkForm::Packed;
}

}  // namespace

void EngBuildHuffmanTable(int symbolCount, ChunkUnpacker& u)
{
    const int n = std::clamp(symbolCount, 2, kPackedSymbolCount);
    for (int i = 0; i < n; ++i) u.order[i] = i;
    // Sorting moves the frequencies along with the order, so they are no longer indexed by symbol
    // afterwards. That does no harm because they are all reset to 1 below, which also gives every
    // symbol, used or not, a code in the next build.
    SortByFrequency(n, u.frequency, u.order);
    const int root = BuildTree(n, u.frequency, u.nodes);
    int depthCount[kDepthCounters] = {};
    CountDepths(u.nodes, root, depthCount);
    LimitDepths(depthCount);
    AssignCodes(n, u.order, depthCount, u.codeLength, u.lookup);
    std::fill(u.frequency, u.frequency + n, 1);
    u.counter = n;
}

std::size_t EngDecodePacked(std::span<const std::uint8_t> stream, std::uint8_t* out, std::size_t capacity,
                            ChunkUnpacker& u)
{
    ResetModel(u);
    u.outPos = out;
    u.outEnd = out + capacity;
    if (stream.size() < 4) return 0;
    std::uint32_t owed = EngReadLE32(stream.data());
    // Zero means failure to the caller, so an empty result answers the stream length instead of a
    // byte count.
    if (owed == 0) return stream.size();
    StartModel(u);

    BitReader in{stream.data(), stream.size(), 4, 0, 0};
    std::uint32_t ring = 0;
    int distance = 1;
    int length = 1;
    constexpr std::uint32_t kRingMask = kPackedWindowSize - 1;
    while (owed > 0) {
        // Tops up to between 12 and 19 unread bits: 11 held bits take one byte, 3 take two. The
        // lookup below needs 12 even when the code is shorter.
        if (in.count < kPackedCodeBits) in.Append((19 - in.count) / 8);
        const std::int32_t symbol = u.lookup[(in.bits >> (in.count - kPackedCodeBits)) & 0xFFFu];
        // The length must be taken before a rebuild can replace codeLength. A match counts as one
        // symbol however many bytes it copies, and its extra bits are raw, so a rebuild between
        // symbol and extra bits does not affect them.
        in.count -= u.codeLength[symbol];
        ++u.frequency[symbol];
        if (++u.counter >= kPackedRebuildAt) EngBuildHuffmanTable(kPackedSymbolCount, u);
        if (symbol == kPackedInvalidSymbol) return 0;
        if (symbol < kPackedInvalidSymbol) {
            const auto byte = static_cast<std::uint8_t>(symbol);
            if (EngPutByte(byte, u) == 0) return 0;
            u.ring[ring] = byte;
            ring = (ring + 1) & kRingMask;
            --owed;
            continue;
        }
        // Symbol 300 gives t = 43, so distance class 4 (8 to 15) and length class 7 (64 to 127),
        // which copies 66 to 129 bytes. The distance bits come first in the stream. The remembered
        // length is the value before 2 is added and before the cut to what is still owed.
        const int t = symbol - kPackedFirstMatch;
        distance = ReadClassValue(in, t / 9, distance);
        length = ReadClassValue(in, t % 9, length);
        const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(length) + 2, owed);
        if (count > static_cast<std::size_t>(u.outEnd - u.outPos)) return 0;
        // Unsigned wrap and the mask carry the position round the window: ring 3 with distance 5
        // starts at 16382.
        std::uint32_t from = (ring - static_cast<std::uint32_t>(distance)) & kRingMask;
        // Copying byte by byte is required because source and destination may overlap: distance 1
        // with a count of 5 repeats the last byte five times.
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t byte = u.ring[from];
            from = (from + 1) & kRingMask;
            *u.outPos++ = byte;
            u.ring[ring] = byte;
            ring = (ring + 1) & kRingMask;
        }
        owed -= count;
    }
    return static_cast<std::size_t>(u.outPos - out);
}

int EngCreateUnpacker(ChunkUnpacker** out)
{
    if (out == nullptr) return eng_status::kAllocFailed;
    *out = nullptr;
    EngBlock raw = EngAlloc(sizeof(ChunkUnpacker), 0);
    if (raw == nullptr) return eng_status::kAllocFailed;
    void* memory = EngLock(raw);
    if (memory == nullptr) {
        EngFree(raw);
        return eng_status::kLockFailed;
    }
    // The model arrays are left unset here; each decode fills them before use. The output fields
    // do need their null values, since growing or releasing the buffer reads them.
    auto* u = ::new (memory) ChunkUnpacker;
    u->raw = raw;
    u->outRaw = nullptr;
    u->outData = nullptr;
    u->outCapacity = 0;
    u->resultSize = 0;
    u->unpacked = 0;
    u->outPos = nullptr;
    u->outEnd = nullptr;
    *out = u;
    return eng_status::kOk;
}

// *result is written only on success. For a plain chunk it refers to the caller's own bytes;
// otherwise it points into the unpacker's buffer and lasts until the next packed chunk or the
// destruction of the unpacker.
int EngUnpackChunk(ChunkUnpacker* u, std::span<const std::uint8_t> chunk, std::span<const std::uint8_t>* result)
{
    if (u == nullptr || chunk.data() == nullptr || result == nullptr) return eng_status::kUnpackFailed;
    const ChunkForm form = FormOf(chunk);
    if (form == ChunkForm::Plain) {
        *result = chunk;
        u->unpacked = 0;
        return eng_status::kOk;
    }
    // Sixteen bytes cover both the packed length at 8 and the unpacked size at 12.
    if (chunk.size() < kPackedStreamOffset + 4) return eng_status::kUnpackFailed;
    const std::uint32_t packedLength = EngReadLE32(&chunk[8]);
    // These are also the first four bytes of the stream, so the decoder's owed count equals the
    // capacity it is given.
    const std::uint32_t unpackedSize = EngReadLE32(&chunk[12]);
    // The stream is read no further than the chunk goes; a declared length
    // past its end reads as zero bits, as a stream that ends early does.
    const std::span<const std::uint8_t> stream =
        chunk.subspan(kPackedStreamOffset, std::min<std::size_t>(packedLength, chunk.size() - kPackedStreamOffset));
    if (packedLength < 4 || !PlausibleSize(unpackedSize, stream.size())) return eng_status::kUnpackFailed;

    if (const int status = GrowOutput(*u, unpackedSize); status != 0) return status;
    u->resultSize = unpackedSize;
    const std::size_t written = EngDecodePacked(stream, u->outData, unpackedSize, *u);
    if (written == 0 || static_cast<std::int64_t>(written) == static_cast<std::int64_t>(packedLength) - 12) {
        return eng_status::kUnpackFailed;
    }
    const std::span<std::uint8_t> unpacked(u->outData, unpackedSize);
    if (form == ChunkForm::PackedPlanar) {
        // The minimum matters for an empty result, where written is the stream length. The span is
        // then empty and the planar step refuses it.
        if (const int status = EngInterleaveLutPlanes(unpacked.first(std::min<std::size_t>(written, unpackedSize)));
            status != 0) {
            return status;
        }
    }
    *result = unpacked;
    u->unpacked = 1;
    return eng_status::kOk;
}

int EngDestroyUnpacker(ChunkUnpacker* u)
{
    if (u == nullptr) return eng_status::kFreeFailed;
    const int outputStatus = ReleaseOutput(*u);
    // The block handle is stored inside the block it names, so it is copied out before the unlock.
    // The output buffer had to go first for the same reason: its handle lives here too. A failure
    // on this block takes precedence over one on the output buffer.
    EngBlock raw = u->raw;
    if (EngUnlock(raw) != 0) return eng_status::kUnlockFailed;
    if (EngFree(raw) != 0) return eng_status::kFreeFailed;
    return outputStatus;
}

int EngInterleaveLutPlanes(std::span<std::uint8_t> lut)
{
    if (lut.data() == nullptr || lut.empty()) return eng_status::kPlanarLutMismatch;
    return ReorderLutBody(lut, true);
}

int EngDeinterleaveLutPlanes(std::span<std::uint8_t> lut)
{
    if (lut.data() == nullptr || lut.empty()) return eng_status::kPlanarLutMismatch;
    return ReorderLutBody(lut, false);
}
