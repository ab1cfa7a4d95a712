// The model tables below "cROMs\": the engine table, the media table, the two
// option files, the paper-size table and the weave flag file, with the seed
// corpus of the media-table fuzz target.
#include <algorithm>
#include <vector>

#include "host/engine_table.h"
#include "host/media_info.h"
#include "host/option_info.h"
#include "host/paper_size_table.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

constexpr int kPointsPerInch = 72;

int32_t PointsToDots(int32_t points, int32_t dpi) { return points * dpi / kPointsPerInch; }

vbhost::EngineTable SampleEngineTable(const SamplePrinter& p)
{
    const SampleEngine& e = p.engine;
    vbhost::EngineTable t;
    t.resolutionX = p.baseResolution;
    t.resolutionY = p.baseResolution;
    t.mediaWidth = e.mediaWidth;
    t.mediaHeight = e.mediaHeight;
    t.pixelWidth = PointsToDots(e.mediaWidth, p.baseResolution);
    t.pixelHeight = PointsToDots(e.mediaHeight, p.baseResolution);
    t.marginLeft = e.marginLeft;
    t.marginTop = e.marginTop;
    t.bandHeight = e.bandHeight;
    t.inputTrays = static_cast<int32_t>(p.inputSlots.size());
    t.outputBins = 1;
    t.originLeadingEdge = 1;
    t.numberOfBuffers = 1;
    t.linePlanes = static_cast<int8_t>(p.planeCount);
    t.weavePlanes = static_cast<int8_t>(p.planeCount);
    t.type = e.type;
    t.colorModel = e.colorModel;
    t.bitsPerColor = e.bitsPerColor;
    t.minMediaWidth = e.minMediaWidth;
    t.minMediaHeight = e.minMediaHeight;
    // Printable area and margins in 1/720 inch.
    constexpr int32_t kUnit = 720;
    t.printableWidth = PointsToDots(e.mediaWidth, kUnit) - e.marginLeft - e.marginRight;
    t.printableHeight = PointsToDots(e.mediaHeight, kUnit) - e.marginTop - e.marginBottom;
    t.leftMargin = static_cast<int16_t>(e.marginLeft);
    t.topMargin = static_cast<int16_t>(e.marginTop);
    t.rightMargin = static_cast<int16_t>(e.marginRight);
    t.bottomMargin = static_cast<int16_t>(e.marginBottom);
    return t;
}

std::vector<vbhost::MediaRecord> SampleMediaRecords(const SamplePrinter& p)
{
    std::vector<vbhost::MediaRecord> records;
    for (const auto& m : p.media) {
        vbhost::MediaRecord r;
        r.mediaCode = m.code;
        r.weaveMediaType = m.weaveMediaType;
        r.mediaGroup = m.group;
        r.dotFactorX = m.dotFactorX;
        r.lineFactorY = m.lineFactorY;
        r.bitsPerDot = m.bitsPerDot;
        r.colourSelector = m.colourSelector;
        r.calibrationId = m.calibrationId;
        r.profileFlags = m.profileFlags;
        r.paperCodeRoll = m.paperCodeRoll;
        r.paperCodeOther = m.paperCodeOther;
        records.push_back(r);
    }
    return records;
}

vbhost::OptionRecord ToOptionRecord(const std::array<int8_t, 8>& a)
{
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
}

// Record n of an option file belongs to the media with profile index n + 1:
// the media that have the profile flag, in table order. The matte black ink
// dries more slowly, so its media get longer drying times.
std::vector<vbhost::OptionRecord> SampleOptionRecords(const SamplePrinter& p, uint8_t flag)
{
    std::vector<vbhost::OptionRecord> records;
    for (const auto& m : p.media) {
        if ((m.profileFlags & flag) == 0) continue;
        vbhost::OptionRecord r = ToOptionRecord(m.adjustments);
        if (flag == 2) r.dryingTime = static_cast<int8_t>(std::min(50, r.dryingTime + 5));
        records.push_back(r);
    }
    return records;
}

// The page sizes of the PPD in option order, then the largest and the
// smallest custom size (never looked up by option).
std::vector<vbhost::PaperSizeEntry> SamplePaperSizes(const SamplePrinter& p)
{
    std::vector<vbhost::PaperSizeEntry> entries;
    for (const auto& size : p.paperSizes) entries.push_back({size.width, size.height});
    entries.push_back({p.engine.mediaWidth, p.engine.mediaHeight});
    entries.push_back({p.engine.minMediaWidth, p.engine.minMediaHeight});
    return entries;
}

void WriteMediaInfoSeeds(const SampleFolders& folders, const std::vector<uint8_t>& table)
{
    constexpr const char* kTarget = "media_info";
    WriteFuzzSeed(folders, kTarget, "sample", table);
    WriteFuzzSeed(folders, kTarget, "truncated", std::span(table).first(table.size() / 2));
    std::vector<uint8_t> tooMany = table;
    tooMany[0] = 0x01;  // 513 records
    tooMany[1] = 0x02;
    WriteFuzzSeed(folders, kTarget, "count_513", tooMany);
    std::vector<uint8_t> negative = table;
    negative[1] = 0xFF;
    WriteFuzzSeed(folders, kTarget, "count_negative", negative);
    WriteFuzzSeed(folders, kTarget, "count_only", std::span(table).first(2));
    WriteFuzzSeed(folders, kTarget, "one_byte", std::span(table).first(1));
}

void WriteEngineTables(const SamplePrinter& p, const SampleFolders& folders)
{
    const auto engine = vbhost::WriteEngineTable(SampleEngineTable(p));
    WriteSampleFile(folders.InPrinter("cROMs\\cROMs"), engine);

    const auto media = vbhost::WriteMediaInfo(SampleMediaRecords(p));
    WriteSampleFile(folders.InPrinter("cROMs\\MediaInfo"), media);
    WriteMediaInfoSeeds(folders, media);

    WriteSampleFile(folders.InPrinter("cROMs\\OptionInfo"), vbhost::WriteOptionInfo(SampleOptionRecords(p, 1)));
    WriteSampleFile(folders.InPrinter("cROMs\\OptionInfoMat"), vbhost::WriteOptionInfo(SampleOptionRecords(p, 2)));
    WriteSampleFile(folders.InPrinter("cROMs\\Paper_Size"), vbhost::WritePaperSizeTable(SamplePaperSizes(p)));

    const uint8_t weaveFlag[] = {p.weaveFlag};
    WriteSampleFile(folders.InPrinter("cROMs\\SQW"), weaveFlag);
}

const SampleWriter registration{"engine, media, option and paper-size tables", &WriteEngineTables};

}  // namespace
}  // namespace vbsample
