// Head layout table: reader and writer.
#include "engine/head_layout_table.h"

#include <cstring>
#include <string_view>

#include "engine/eng_memory.h"

namespace {

constexpr uint8_t kTag[4] = {'H', 'L', '<', 'c'};
// The 12 header bytes are the tag at 0, four bytes the reader passes over, the version at 8 and
// the record count at 10.
constexpr size_t kRecordsAt = 12;
constexpr size_t kRecordHeader = 3;

enum RecordType : uint8_t { kGeometry = 0, kOrderA = 1, kOrderB = 2, kChannels = 3, kWeaves = 4, kEnd = 255 };

// A NUL-ended name of at most limit characters inside [at, end).
bool ReadName(std::span<const uint8_t> r, size_t& at, size_t limit, std::string_view& name)
{
    const size_t from = at;
    while (at < r.size() && r[at] != 0) ++at;
    // A name without its NUL inside the data is refused, and limit does not count the NUL. The
    // view points into the chunk, so it lasts no longer than the chunk does.
    if (at >= r.size() || at - from > limit) return false;
    name = std::string_view(reinterpret_cast<const char*>(r.data()) + from, at - from);
    ++at;
    return true;
}

// The data holds a type byte, the ink-set name, the channel count, the weights, then a key and its
// positions per channel. The size is checked even for a record meant for another ink set. False
// means malformed; a record that is merely skipped answers true.
bool ReadChannels(std::span<const uint8_t> r, int32_t inkSetType, std::string_view inkSetName, HeadLayout& out,
                  bool& applied)
{
    size_t at = 0;
    if (r.empty()) return false;
    const uint8_t type = r[at++];
    std::string_view name;
    if (!ReadName(r, at, 14, name) || !EngHasBytes(r, at, 2)) return false;
    const uint8_t count = r[at], weights = r[at + 1];
    at += 2;
    if (count > kLayoutMaxChannels || (weights != 1 && weights != 2)) return false;
    // This one check covers all reads of the loop below: 4 channels with 2 weights need 4 x 3 = 12
    // bytes.
    if (!EngHasBytes(r, at, size_t{count} * (1 + size_t{weights}))) return false;
    // The first fitting record wins. An unnamed record fits any ink set of its type, so placed
    // first it hides a named one after it.
    if (applied || type != inkSetType || (!name.empty() && name != inkSetName)) return true;
    out.channelCount = count;
    out.weightsPerChannel = weights;
    for (uint8_t c = 0; c < count; ++c) {
        out.channelKeys[c] = r[at++];
        for (uint8_t w = 0; w < weights; ++w) {
            // 11 is the last index 12 heads allow. The real head count may still be unread here,
            // so the caller compares against it once all records are in.
            if (r[at] > 11) return false;
            out.headPositions[c][w] = r[at++];
        }
    }
    applied = true;
    return true;
}

bool ReadWeaves(std::span<const uint8_t> r, std::string_view weaveName, HeadLayout& out)
{
    if (r.size() < 2) return false;
    const uint16_t count = EngReadLE16(r.data());
    size_t at = 2;
    for (uint16_t i = 0; i < count; ++i) {
        std::string_view name;
        if (!ReadName(r, at, 255, name) || at >= r.size()) return false;
        const uint8_t b = r[at++];
        if (name != weaveName) continue;
        // Tested before the nibbles are split, since 255 would otherwise read as row 15 and be
        // refused.
        if (b == 255) {
            out.noLinearisation = 1;
        } else {
            // Low nibble row, high nibble size: 0x21 gives row 1 and size 2.
            out.weaveRow = b & 15;
            out.referenceSize = b >> 4;
            if (out.weaveRow > 6) return false;
        }
    }
    return true;
}

}  // namespace

int CcReadHeadLayoutTable(std::span<const uint8_t> c, int32_t inkSetType, const char* inkSetName, const char* weaveName,
                          HeadLayout& out)
{
    out = HeadLayout{};
    for (int32_t& k : out.channelKeys) k = 255;
    if (c.size() < kRecordsAt || std::memcmp(c.data(), kTag, 4) != 0) return kLayoutBadTag;
    if (static_cast<int16_t>(EngReadLE16(c.data() + 8)) != 1) return kLayoutBadVersion;
    const uint16_t records = EngReadLE16(c.data() + 10);
    const std::string_view ink = inkSetName ? inkSetName : "";
    const std::string_view weave = weaveName ? weaveName : "";
    size_t at = kRecordsAt;
    bool applied = false, ended = false;
    for (uint16_t i = 0; i < records; ++i) {
        if (ended) return kLayoutMisplacedEnd;
        if (!EngHasBytes(c, at, kRecordHeader)) return kLayoutBadRecord;
        const uint16_t length = EngReadLE16(c.data() + at);
        const uint8_t type = c[at + 2];
        // The length includes its own 3-byte header. A smaller value would make the subtraction
        // below wrap around.
        if (length < kRecordHeader || !EngHasBytes(c, at, length)) return kLayoutBadRecord;
        const std::span<const uint8_t> data = c.subspan(at + kRecordHeader, length - kRecordHeader);
        at += length;
        switch (type) {
        case kGeometry:
            // Length 7 is the header plus 4 data bytes; it is tested first so that data[0] to
            // data[3] exist.
            if (length != 7 || data[0] != 1) return kLayoutBadRecord;
            out.heads = data[1];
            out.rows = data[2];
            out.sizes = data[3];
            break;
        case kOrderA:
            // The order records must carry exactly these bytes; nothing from them is stored.
            if (length != 6 || data[0] != 2 || data[1] != 0 || data[2] != 1) return kLayoutBadRecord;
            break;
        case kOrderB:
            if (length != 6 || data[0] != 0 || data[1] != 1 || data[2] != 2) return kLayoutBadRecord;
            break;
        case kChannels:
            if (!ReadChannels(data, inkSetType, ink, out, applied)) return kLayoutBadRecord;
            break;
        case kWeaves:
            if (!ReadWeaves(data, weave, out)) return kLayoutBadRecord;
            break;
        case kEnd: ended = true; break;
        default: return kLayoutBadRecord;
        }
    }
    if (!ended) return kLayoutMisplacedEnd;
    // Ranges are checked after the loop because records may come in any order. Without a geometry
    // record heads is still 0 and the table is refused here.
    if (out.heads < 1 || out.heads > 12 || out.rows < 1 || out.rows > 6 || out.sizes < 1 || out.sizes > 4 ||
        out.weaveRow >= out.rows)
        return kLayoutBadRecord;
    if (out.channelCount > out.heads) return kLayoutBadRecord;
    for (int32_t ch = 0; ch < out.channelCount; ++ch)
        for (int32_t w = 0; w < out.weightsPerChannel; ++w)
            if (out.headPositions[ch][w] >= out.heads) return kLayoutBadRecord;
    return 0;
}

std::vector<uint8_t> CcWriteHeadLayoutTable(const HeadLayoutSpec& s)
{
    std::vector<uint8_t> out = {'H', 'L', '<', 'c', 0, 0, 0, 0, 1, 0, 0, 0};
    uint16_t records = 0;
    auto record = [&](uint8_t type, const std::vector<uint8_t>& data) {
        const auto length = static_cast<uint16_t>(data.size() + kRecordHeader);
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(type);
        out.insert(out.end(), data.begin(), data.end());
        ++records;
    };
    record(kGeometry, {1, s.heads, s.rows, s.sizes});
    record(kOrderA, {2, 0, 1});
    for (const auto& set : s.channelSets) {
        std::vector<uint8_t> d = {set.inkSetType};
        d.insert(d.end(), set.name.begin(), set.name.end());
        d.push_back(0);
        d.push_back(static_cast<uint8_t>(set.channels.size()));
        d.push_back(set.weights);
        for (const auto& ch : set.channels) d.insert(d.end(), ch.begin(), ch.end());
        record(kChannels, d);
    }
    // Without weaves the record is left out, and the reader then keeps row 0 and size 0.
    if (!s.weaves.empty()) {
        std::vector<uint8_t> d = {static_cast<uint8_t>(s.weaves.size()), static_cast<uint8_t>(s.weaves.size() >> 8)};
        for (const auto& w : s.weaves) {
            d.insert(d.end(), w.name.begin(), w.name.end());
            d.push_back(0);
            d.push_back(w.value);
        }
        record(kWeaves, d);
    }
    record(kEnd, {});
    // The count includes the end record, which the reader must meet within the counted records.
    EngWriteLE16(out.data() + 10, records);
    return out;
}
