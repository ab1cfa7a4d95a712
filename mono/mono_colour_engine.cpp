/*
 * Builds the monochrome ink table from a sequence of data chunks that the caller supplies on
 * request. MonoColorCreate checks the parameters and asks for chunk 0; each MonoColorInitStep then
 * consumes one chunk in the handler for the current loadState and names the next id, until it
 * answers -1. The mode table leads to the tagged data, and printer identity lines among the
 * options can add three more chunks. The last step scales and packs the table, which
 * MonoColorGetConverter hands out inside a descriptor that lives in the engine until
 * MonoColorDispose.
 */
#include "mono/mono_colour_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/colour_facade.h"
#include "engine/dot_tables.h"
#include "engine/engine_status.h"
#include "mono/mono_grey_balance.h"
#include "mono/mono_mode_table.h"
#include "mono/mono_tagged_data.h"
#include "mono/mono_tone_curves.h"
#include "mono/mono_toning.h"

namespace {

using eng_status::kBadData;
using eng_status::kBadParam;
using eng_status::kOk;

constexpr std::int32_t kMonoColorMode = 7;
constexpr std::int32_t kEightInkSet = 9;
constexpr std::int32_t kNoMoreChunks = -1;
constexpr std::int32_t kIcDataChunk = 990;
constexpr std::int32_t kUnitScale = 1024;
constexpr std::uint8_t kCwLineEnd = 254;
constexpr std::uint8_t kCwListEnd = 255;
constexpr std::size_t kCwLineMax = 127;
// Covers the four head bytes, "CW:" and the tag, so a line carries at most 16 values.
constexpr std::size_t kCwLineChars = 20;
constexpr int kCwMaxLines = 5;

// The values must stay consecutive and in chunk order, because MonoColorInitStep moves to the next
// state by adding one.
enum LoadState : std::int32_t {
    kLoadModeTable = 1,
    kLoadTaggedData = 2,
    kLoadIcData = 3,
    kLoadDotTable = 4,
    kLoadGreyBalance = 5,
};

int MonoCheckBandFormat(const EngineParams& p)
{
    if (p.pixelLayout == 0 || p.inkSetType != kEightInkSet || (p.dotBits != 1 && p.dotBits != 2)) return kBadParam;
    return kOk;
}

void MonoCopyBandFormat(const EngineParams& p, MonoBandFormat& f)
{
    // The initialiser is positional and all ten members have the same type, so a changed member
    // order in MonoBandFormat would mix up values without a compile error.
    f = MonoBandFormat{p.resolutionX, p.resolutionY, p.halftoneType, p.dotBits,         p.pixelLayout,
                       p.inkSetType,  p.lineWidth,   p.pageHeight,   p.replicationCode, 0};
}

void MonoColorCopyParams(const ColorParams& c, MonoColorEngine& e)
{
    e.loadState = kLoadModeTable;
    e.docTypeKey = c.colorMode;
    e.mediaKey = c.mediaCode;
    e.subTypeKey = c.mediaSelector;
    // The tone settings are copied, but the option list below is kept as a pointer and read only
    // in StepTaggedData, so the caller must keep it alive until that step is done.
    e.tone = *c.toneSettings;
    e.options = c.optionList;
    e.inkScale = kUnitScale;
}

int MonoCheckToneSettings(const MonoToneSettings& t)
{
    auto within = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
    // The toning point must lie within radius 75 of the origin: (60, 45) gives exactly 5625 and
    // passes, (60, 46) gives 5716 and fails. The 64-bit products keep large inputs from
    // overflowing before the test.
    const std::int64_t radius2 =
        static_cast<std::int64_t>(t.toningX) * t.toningX + static_cast<std::int64_t>(t.toningY) * t.toningY;
    if (t.gamma <= 0 || radius2 > 5625 || (t.density != 0 && t.density != 1) || !within(t.blackPoint, -50, 0) ||
        !within(t.midtone, -25, 25) || !within(t.contrast, -25, 25) || !within(t.shadow, -25, 25) ||
        !within(t.highlight, -25, 25)) {
        return kBadParam;
    }
    return kOk;
}

void MonoResetRankSettings(MonoRankSettings& r, std::int32_t inkId)
{
    // Clears everything first, then marks the lists where 0 could be a real entry with -1 as
    // unset.
    r = MonoRankSettings{};
    std::fill(std::begin(r.rankValues), std::end(r.rankValues), -1);
    std::fill(std::begin(r.inkOrder), std::end(r.inkOrder), -1);
    std::fill(&r.rankTable[0][0][0], &r.rankTable[0][0][0] + sizeof r.rankTable / sizeof(std::int32_t), -1);
    r.curveChunkId = inkId;
}

// One identity line up to its end mark into line; the cursor steps past
// the mark. 512 when no mark comes within 127 bytes.
int MonoNextCwLine(const std::uint8_t*& at, std::uint8_t (&line)[kCwLineMax], std::size_t& length)
{
    for (length = 0; length < kCwLineMax; ++length) {
        if (at[length] == kCwLineEnd) {
            std::memcpy(line, at, length);
            at += length + 1;
            return kOk;
        }
    }
    return kBadParam;
}

int MonoParseCwLine(const std::uint8_t* line, std::size_t length, MonoPrinterIdLines& id)
{
    if (length < 4 || length > kCwLineChars || std::memcmp(line, "CW:", 3) != 0) return kBadParam;
    const std::int32_t tag = line[3];
    const auto count = static_cast<std::int32_t>(length - 4);
    // The first line fixes the tag and the value count for the whole list, and later lines must
    // match both. The marker -999 can be neither a byte nor a length, so it cannot be mistaken for
    // a real one.
    if (id.tag == kMonoUnset) id.tag = tag;
    if (id.valueCount == kMonoUnset) id.valueCount = count;
    if (tag != id.tag || count != id.valueCount) return kBadParam;
    for (std::int32_t v = 0; v < count; ++v) {
        id.lines[id.lineCount][v] = static_cast<std::int8_t>(line[4 + v]);
    }
    return kOk;
}

// The identity lines of option 512: at most five "CW:" lines, each ended by
// 254, the list ended by 255 after a line. Reads at most six lines' worth
// of the record.
int MonoReadCwLines(const std::uint8_t* record, MonoPrinterIdLines& id)
{
    id = MonoPrinterIdLines{};
    id.valueCount = kMonoUnset;
    id.tag = kMonoUnset;
    const std::uint8_t* at = record;
    std::uint8_t line[kCwLineMax];
    while (true) {
        // Five lines are accepted because the end mark is tested after each line; this check is
        // reached with five lines read only when a sixth follows.
        if (id.lineCount == kCwMaxLines) return kBadParam;
        std::size_t length = 0;
        if (const int status = MonoNextCwLine(at, line, length); status != kOk) return status;
        if (const int status = MonoParseCwLine(line, length, id); status != kOk) return status;
        ++id.lineCount;
        // 255 ends the list only where a new line would begin, so a value of -1 can stand inside a
        // line. A list with no line at all is refused, since its first byte is read as line text.
        if (*at == kCwListEnd) return kOk;
    }
}

int MonoReadOptions(MonoRankSettings& ranks, MonoColorEngine& e, std::int32_t& scale, std::int32_t& next)
{
    ranks.rankFlag = 0;
    scale = kUnitScale;
    next = kNoMoreChunks;
    const OptionList* list = e.options;
    if (list == nullptr) return kOk;
    if (const auto* value = static_cast<const std::int32_t*>(EngFindOption(list, eng_option::kDensityScale))) {
        // The scale is in 1/1024 units, so the accepted range runs from one eighth to eight times
        // the amounts.
        scale = *value;
        if (scale < 128 || scale > 8192) return kBadParam;
    }
    // This option takes precedence: it returns before the printer identity is looked up, so next
    // stays -1 and set-up ends with the tagged data.
    if (const auto* lin = static_cast<const std::uint8_t*>(EngFindOption(list, eng_option::kLinearisationParams))) {
        const int n = lin[1];
        if (n > 128) return kBadData;
        // A record without values has no ranks (not a count of -1).
        ranks.rankCount = std::max(n - 1, 0);
        // The count byte is one more than the number of values: a count of 5 yields four ranks
        // from bytes 3 to 6. The limit of 128 therefore gives at most 127 ranks, which fit
        // rankValues; the rest stay -1.
        for (int i = 0; i < ranks.rankCount; ++i) {
            ranks.rankValues[i] = lin[3 + i];
            if (lin[3 + i] != 0) ranks.rankFlag = 1;
        }
        ranks.inkSetType = e.format.inkSetType;
        std::memcpy(ranks.inkSetName, e.inkSetName, sizeof ranks.inkSetName);
        std::memcpy(ranks.lacetName, e.lacetName, sizeof ranks.lacetName);
        return kOk;
    }
    if (const auto* id = static_cast<const std::uint8_t*>(EngFindOption(list, eng_option::kPrinterId))) {
        if (const int status = MonoReadCwLines(id, e.idLines); status != kOk) return status;
        next = kIcDataChunk;
    }
    return kOk;
}

// A table of fewer than 256 levels is completed by repeating its last level,
// so that every grey level the halftone engine looks up carries the table's
// last amounts rather than no ink.
void MonoExtendGreyTable(MonoInkDescriptor& d)
{
    // With no levels there is no last row to repeat, and an ink count outside 1 to 8 would give a
    // row width that does not fit the table.
    if (d.levelCount <= 0 || d.levelCount >= kMonoGreyLevels || d.inkCount <= 0 || d.inkCount > kMonoInks) return;
    const std::size_t width = static_cast<std::size_t>(d.inkCount);
    const std::uint16_t* last = d.greyTable.amounts + (static_cast<std::size_t>(d.levelCount) - 1) * width;
    for (int level = d.levelCount; level < kMonoGreyLevels; ++level) {
        std::memcpy(d.greyTable.amounts + static_cast<std::size_t>(level) * width, last, width * 2);
    }
    d.levelCount = kMonoGreyLevels;
}

void MonoScaleInkTable(int count, std::int32_t scale, std::uint16_t* values)
{
    // Unit scale leaves the amounts exactly as they are, without even applying the cap.
    if (scale == kUnitScale) return;
    for (int i = 0; i < count; ++i) {
        // Adding 512 before the shift rounds to nearest: scale 1536 turns 1000 into 1500. Scale
        // 2048 turns 40000 into 80000, which the cap brings down to 65280.
        const std::int64_t v = (static_cast<std::int64_t>(scale) * values[i] + 512) >> 10;
        values[i] = static_cast<std::uint16_t>(std::min<std::int64_t>(v, kMonoAmountCap));
    }
}

int MonoPackInkTable(MonoInkDescriptor& d)
{
    // Packed order: ink 1 : ink 2, ink 3 : ink 0, ink 4 : ink 5, ink 7 : ink 11.
    constexpr std::int32_t kOrder[kMonoInks] = {1, 2, 3, 0, 4, 5, 7, 11};
    if (d.inkCount != kMonoInks) return kBadData;
    int col[kMonoInks];
    for (int k = 0; k < kMonoInks; ++k) {
        // Columns are found by ink id, so the table may hold its inks in any order, but each of
        // the eight ids must be present.
        col[k] = MonoFindInkSlot(d.inkIds, kOrder[k]);
        if (col[k] < 0) return kBadData;
    }
    const int levels = std::clamp(d.levelCount, 0, kMonoGreyLevels);
    // Packed words and amounts share the same union storage, so the rows are built in a local
    // array and copied over only when all amounts have been read. Amounts 0x1200 for ink 1 and
    // 0x0340 for ink 2 become word 0x12000340.
    std::uint32_t packed[kMonoGreyLevels][kMonoPackedWords] = {};
    for (int level = 0; level < levels; ++level) {
        const std::uint16_t* row = d.greyTable.amounts + level * kMonoInks;
        for (int w = 0; w < kMonoPackedWords; ++w) {
            packed[level][w] = static_cast<std::uint32_t>(row[col[2 * w]]) << 16 | row[col[2 * w + 1]];
        }
    }
    // Levels past a table's end (there are none once it is extended) stay without ink.
    std::memcpy(d.greyTable.packed, packed, sizeof packed);
    return kOk;
}

int MonoFinishTable(MonoColorEngine& e)
{
    MonoInkDescriptor& d = e.descriptor;
    const int count = std::clamp(d.levelCount, 0, kMonoGreyLevels) * std::clamp(d.inkCount, 0, kMonoInks);
    // Scaling must come before packing, which overwrites the 16-bit amounts. It also comes after
    // the tone settings and any grey balance, so the option acts on their result.
    MonoScaleInkTable(count, e.inkScale, d.greyTable.amounts);
    return MonoPackInkTable(d);
}

int StepModeTable(MonoColorEngine& e, std::span<const std::uint8_t> chunk, std::int32_t& next)
{
    if (const int status = MonoReadModeTable(chunk, e); status != kOk) return status;
    // Has to follow the mode table reader, because the reset stores the ink chunk id that the
    // table supplies.
    MonoResetRankSettings(e.descriptor.ranks, e.inkId);
    next = e.cmmId;
    return kOk;
}

int StepTaggedData(MonoColorEngine& e, std::span<const std::uint8_t> chunk, std::int32_t& next)
{
    if (const int status = MonoReadTaggedBlocks(chunk, e.descriptor); status != kOk) return status;
    // Completes the table to 256 levels before the tone settings work on it. The scale read from
    // the options is only stored here; MonoFinishTable applies it.
    MonoExtendGreyTable(e.descriptor);
    if (const int status = MonoReadOptions(e.descriptor.ranks, e, e.inkScale, next); status != kOk) return status;
    return MonoApplyToneSettings(e);
}

int StepIcData(MonoColorEngine& e, std::span<const std::uint8_t> chunk, std::int32_t& next)
{
    const IcDataLineQuery query{e.format.inkSetType, e.format.resolutionX, e.format.resolutionY, e.inkSetName};
    if (const int status = CcReadIcDataLines(chunk, query, e.icData); status != kOk) return status;
    next = e.smbId;
    return kOk;
}

int StepDotTable(MonoColorEngine& e, std::span<const std::uint8_t> chunk, std::int32_t& next)
{
    // The type word occupies bytes 8 to 11, so a shorter chunk is refused before it is read. Types
    // other than 3 and 4 keep the status at kBadData.
    if (chunk.size() < 12) return kBadData;
    const std::uint32_t type = EngReadLE32(chunk.data() + 8);
    int status = kBadData;
    if (type == 3) {
        status = EngReadDotTable3Mono(chunk, e.format.inkSetType, e.dotTables, e.dotWeights);
    } else if (type == 4) {
        status = EngReadInkDotTablesMono(chunk, e.format.inkSetType, e.dotTables, e.dotWeights);
    }
    if (status != kOk) return status;
    next = e.inkId;
    return kOk;
}

int StepGreyBalance(MonoColorEngine& e, std::span<const std::uint8_t> chunk, std::int32_t& next)
{
    MonoGreyBalanceCurves curves{};
    if (const int status = MonoReadGreyBalanceChunk(chunk, curves); status != kOk) return status;
    if (const int status = MonoApplyGreyBalance(e, curves); status != kOk) return status;
    next = kNoMoreChunks;
    return kOk;
}

int ReleaseEngine(MonoColorEngine* e)
{
    // The handle is copied out first because it is stored inside the very block being released. If
    // unlocking fails, the block is not freed.
    EngBlock raw = e->raw;
    if (EngUnlock(raw) != 0) return eng_status::kUnlockFailed;
    return EngFree(raw) != 0 ? eng_status::kFreeFailed : kOk;
}

// Gives the operation table a function returning void*; a pointer to MonoColorGetConverter has a
// different type and would not convert.
void* ConverterOf(void* engine) { return MonoColorGetConverter(engine); }

const CcEngineOps kMonoOps{&MonoColorCreate, &MonoColorInitStep, &ConverterOf, nullptr, &MonoColorDispose};

}  // namespace

int MonoColorCreate(const ColorParams* colorParams, const EngineParams* engineParams, std::int32_t /*reserved*/,
                    std::int32_t* firstRequest, void** engine)
{
    if (colorParams == nullptr || engineParams == nullptr || firstRequest == nullptr || engine == nullptr) {
        return kBadParam;
    }
    *engine = nullptr;
    if (colorParams->colorMode != kMonoColorMode) return kBadData;
    if (colorParams->toneSettings == nullptr) return kBadParam;
    if (const int status = MonoCheckBandFormat(*engineParams); status != kOk) return status;

    EngBlock raw = EngAlloc(sizeof(MonoColorEngine), 1);
    if (raw == nullptr) return eng_status::kAllocFailed;
    void* memory = EngLock(raw);
    if (memory == nullptr) {
        (void)EngFree(raw);
        return eng_status::kLockFailed;
    }
    // Value-initialises the engine, so members not set below start at zero.
    MonoColorEngine* e = std::construct_at(static_cast<MonoColorEngine*>(memory));
    e->raw = raw;
    MonoColorCopyParams(*colorParams, *e);
    MonoCopyBandFormat(*engineParams, e->format);
    // By now the block is allocated and locked, so a refusal has to release it; the caller's
    // engine pointer is still null.
    if (MonoCheckToneSettings(e->tone) != kOk) {
        (void)ReleaseEngine(e);
        return kBadParam;
    }
    *engine = e;
    *firstRequest = 0;
    return kOk;
}

int MonoColorInitStep(void* engine, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest)
{
    if (engine == nullptr || nextRequest == nullptr) return kBadParam;
    MonoColorEngine& e = *static_cast<MonoColorEngine*>(engine);
    std::int32_t next = kNoMoreChunks;
    int status = kBadData;
    switch (e.loadState) {
    case kLoadModeTable: status = StepModeTable(e, chunk, next); break;
    case kLoadTaggedData: status = StepTaggedData(e, chunk, next); break;
    case kLoadIcData: status = StepIcData(e, chunk, next); break;
    case kLoadDotTable: status = StepDotTable(e, chunk, next); break;
    case kLoadGreyBalance: status = StepGreyBalance(e, chunk, next); break;
    default: return kBadData;
    }
    // A failed step leaves loadState and the caller's nextRequest as they were.
    if (status != kOk) return status;
    // Reached after the tagged data or after the grey balance. Once complete, loadState matches no
    // case above, so a further chunk is refused with kBadData.
    if (next == kNoMoreChunks) {
        if (const int finished = MonoFinishTable(e); finished != kOk) return finished;
        e.loadState = kMonoSetUpComplete;
    } else {
        ++e.loadState;
    }
    *nextRequest = next;
    return kOk;
}

MonoInkDescriptor* MonoColorGetConverter(void* engine)
{
    if (engine == nullptr) return nullptr;
    MonoColorEngine& e = *static_cast<MonoColorEngine*>(engine);
    // The packed table is ready only after MonoColorInitStep has answered -1. The pointer returned
    // refers into the engine and ends with it.
    e.descriptor.firstHalftoneChunk = e.smbId;
    return &e.descriptor;
}

int MonoColorDispose(void* engine)
{
    if (engine == nullptr) return kBadParam;
    return ReleaseEngine(static_cast<MonoColorEngine*>(engine));
}

const CcEngineOps& CcMonoEngineOps() { return kMonoOps; }

std::vector<std::uint8_t> MonoWriteCwLines(char tag, const std::vector<std::vector<std::int8_t>>& lines)
{
    // Tag T and one line {5, -3} give "CW:T", 5, 253, 254 and then 255. Counts and lengths are not
    // checked here; MonoReadCwLines accepts one to five lines of up to 16 values.
    std::vector<std::uint8_t> out;
    for (const auto& line : lines) {
        out.insert(out.end(), {'C', 'W', ':', static_cast<std::uint8_t>(tag)});
        for (const std::int8_t v : line) out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(kCwLineEnd);
    }
    out.push_back(kCwListEnd);
    return out;
}
