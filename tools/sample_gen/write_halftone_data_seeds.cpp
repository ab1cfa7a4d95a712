// Seed corpora of the print-mode table, colour LUT and dot table fuzz
// targets: small valid chunks of every layout the readers take, written with
// the readers' own writers, and a few damaged ones.
#include <string>
#include <vector>

#include "engine/colour_lut_files.h"
#include "engine/dot_tables.h"
#include "engine/print_mode_table.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Builds small table, colour LUT and dot table specs, encodes them with the engine's own chunk
// writers and stores each result as a fuzz seed under its target's name. SmallTable, Grid and Ramp
// supply synthetic contents, and WriteSeeds varies versions, sizes and optional blocks around them
// before encoding. The contents are computed or fixed here and take nothing from the sample
// printer. The print-mode table is encoded as text, so it passes through a byte view that borrows
// the string's storage and must not outlive it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

PrintModeTableSpec SmallTable(int version)
{
    PrintModeTableSpec t;
    t.version = version;
    // The thresholds split the versions WriteSeeds passes: 200, 400 and 500 get neither column
    // group, while 510 gets both.
    t.smbColumns = version >= 510;
    t.inkSetColumn = version > 500;
    PrintModeRowSpec r;
    r.mainLutId = 120;
    r.clutIds[0] = 300;
    r.dotTableIds[0] = 801;
    r.dotTableIds[1] = 811;
    r.halftoneId = 701;
    r.typeName = "HYB";
    r.mediaName = "P101";
    r.resolutionX = r.resolutionY = 720;
    r.modeName = "M4";
    r.mediaSelector = 1;
    r.inkSetName = "CMYK";
    r.lacetName = "FINE";
    // Copied before the comment is set, so the rows differ only in the first dot table id and the
    // comment; the second id stays 811.
    PrintModeRowSpec noWidths = r;
    noWidths.dotTableIds[0] = -1;
    noWidths.comment = "screen ids from the colour LUT";
    t.rows = {r, noWidths};
    t.typeNames = {"NONE", "HYB", "ERR", "ORD"};
    t.mediaOffset = 100;
    // A name's index is its media code minus mediaOffset, so P101 at index 1 stands for code 101.
    t.mediaNames = {"-", "P101"};
    t.modeNames = {"M0", "M1", "M2", "M3", "M4"};
    t.optionLine = "M0";
    t.clutOffsets = {1, 2};
    return t;
}

LutGridSpec Grid(int inputs, int nodes, int channels)
{
    LutGridSpec g;
    g.inputs = inputs;
    g.channels = channels;
    g.channelIds = {1, 2, 3, 0};
    // Nodes run evenly from 0 to 255 with the division rounding down: three nodes give 0, 127,
    // 255. At least two are needed, since one would divide by zero.
    for (int a = 0; a < inputs; ++a)
        for (int i = 0; i < nodes; ++i) g.positions[a].push_back(static_cast<uint8_t>(i * 255 / (nodes - 1)));
    // One byte per channel at each grid point: 3 inputs, 3 nodes and 4 channels give 4 * 27 = 108
    // bytes.
    size_t count = static_cast<size_t>(channels);
    for (int a = 0; a < inputs; ++a) count *= static_cast<size_t>(nodes);
    // The cast keeps the low byte, so index 7 gives 259, stored as 3.
    for (size_t i = 0; i < count; ++i) g.nodes.push_back(static_cast<uint8_t>(i * 37));
    return g;
}

DotTableValues Ramp(int levels)
{
    DotTableValues v;
    v.levels = levels;
    for (int l = 0; l < levels; ++l)
        v.rows.push_back({static_cast<uint16_t>(l / 4), static_cast<uint16_t>(l / 2), static_cast<uint16_t>(l)});
    return v;
}

void WriteSeeds(const SamplePrinter&, const SampleFolders& folders)
{
    for (int version : {200, 400, 500, 510}) {
        const std::string text = CcWritePrintModeTable(SmallTable(version));
        WriteFuzzSeed(folders, "print_mode_table", "v" + std::to_string(version), Bytes(text));
    }
    std::string cut = CcWritePrintModeTable(SmallTable(510));
    cut.resize(cut.size() / 2);
    WriteFuzzSeed(folders, "print_mode_table", "cut", Bytes(cut));

    TaggedLutSpec tagged;
    tagged.clut = Grid(3, 3, 4);
    tagged.cdbg = std::array<int16_t, 2>{100, 100};
    // Sized to the three-node grid: one mlut byte per node, and 12 cgry bytes for three nodes of
    // four channels.
    tagged.mlut = std::vector<uint8_t>{0, 128, 255};
    tagged.cgry = std::vector<uint8_t>(12, 7);
    tagged.gmcn = std::vector<uint8_t>(256, 3);
    tagged.encd = std::array<uint8_t, 4>{1, 0, 0, 0};
    CurveRecordSpec egry;
    egry.channels = 4;
    egry.nodeLevels = {0, 255};
    // Four channels times two node levels makes eight values.
    egry.values.assign(8, 100);
    tagged.egry = egry;
    WriteFuzzSeed(folders, "colour_lut", "tagged", CcWriteLutTagged(tagged));
    TaggedLutSpec four;
    four.clut = Grid(4, 3, 4);
    four.mlut = std::vector<uint8_t>{0, 128, 255};
    WriteFuzzSeed(folders, "colour_lut", "tagged_four", CcWriteLutTagged(four));
    FixedLutSpec fixed;
    fixed.format = '3';
    fixed.grid = Grid(3, 3, 4);
    fixed.grid.kind = 3;
    fixed.mono = {0, 128, 255};
    fixed.extraBlock = {8, 0, 0, 0, 1, 0, 0x21, 0x03};
    WriteFuzzSeed(folders, "colour_lut", "fixed3", CcWriteLutFixed(fixed));
    FixedLutSpec fixed4;
    fixed4.format = kLutFormatFourInput;
    fixed4.grid = Grid(4, 2, 4);
    WriteFuzzSeed(folders, "colour_lut", "fixed_four", CcWriteLutFixed(fixed4));
    WriteFuzzSeed(folders, "colour_lut", "clut", CcWriteClutChunk(Grid(3, 2, 3)));
    WriteFuzzSeed(folders, "colour_lut", "clut_gama",
                  CcWriteClutGamaChunk({16384, 0, 0, 0, 16384, 0, 0, 0, 16384}, 100));

    DotTableSingleSpec type3;
    type3.values = Ramp(512);
    WriteFuzzSeed(folders, "dot_table", "type3", EngWriteDotTableSingle(type3));
    DotTableSingleSpec type0;
    type0.type = 0;
    type0.values = Ramp(256);
    WriteFuzzSeed(folders, "dot_table", "type0", EngWriteDotTableSingle(type0));
    DotTableSingleSpec scaled;
    scaled.values = Ramp(256);
    scaled.extraBits = 8;
    scaled.scaleFlag = 1;
    WriteFuzzSeed(folders, "dot_table", "type3_scaled", EngWriteDotTableSingle(scaled));
    WriteFuzzSeed(folders, "dot_table", "bare", EngWriteDotTableBare(Ramp(256)));
    InkDotTableSetSpec perInk;
    for (int id : {1, 2, 3, 0}) {
        InkDotTableSpec ink;
        ink.inkId = id;
        // Ink 0 alone has its first present flag cleared, so one seed holds both settings.
        ink.present[0] = id != 0;
        ink.values = Ramp(512);
        perInk.inks.push_back(ink);
    }
    WriteFuzzSeed(folders, "dot_table", "per_ink", EngWriteInkDotTables(perInk));
}

}  // namespace

static SampleWriter halftone_seeds_writer{"halftone data fuzz seeds", &WriteSeeds};

}  // namespace vbsample
