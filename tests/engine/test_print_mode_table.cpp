/*
 * Tests the print mode table reader, the row matcher and the step that copies a matched row into a
 * selection. Table text comes from literals or from the table writer, is read by the constructor
 * of Parsed, and the resulting rows and trailer info go to the matcher together with the settings
 * in Job. The matcher may rewrite the job's selector, so cases that must not affect each other
 * build a new Job. The later tests feed in damaged tables, loosely formed numbers and line breaks,
 * and failing scratch memory, and compare the status and row count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/eng_memory.h"
#include "engine/engine_params.h"
#include "engine/engine_status.h"
#include "engine/print_mode_table.h"

namespace {

// Gives a view of the string's own bytes without copying them, so the string must outlive the
// span. Parsed needs it just for the duration of the read call.
std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Reads a table as part of construction. The status starts at -1 and not 0, so a reader that left
// it unset could not pass for a success. Tests often pass a temporary string and look at the rows
// after it is gone, so the rows must hold their names themselves.
struct Parsed {
    std::vector<PrintModeRow> rows = std::vector<PrintModeRow>(kPrintModeMaxRows);
    PrintModeTableInfo info{};
    int status = -1;
    int count = 0;
    explicit Parsed(const std::string& text) { count = CcReadPrintModeTable(rows, Bytes(text), info, status); }
    // Cuts the full-size row buffer down to the rows that were read, so the matcher does not see
    // the default rows behind them. The span borrows from this object.
    std::span<const PrintModeRow> view() const { return {rows.data(), static_cast<size_t>(count)}; }
};

// A job: halftone type 1, 720 x 720 dpi, two-bit dots, RGB input.
struct Job {
    EngineParams ep{};
    ColorParams cp{};
    // Compared with a row's mode index: 4 fits "M4" because that name stands at position 4,
    // counted from 0, in the mode list. Match passes it on by name and the matcher can change it.
    int32_t selector = 4;
    Job()
    {
        ep.halftoneType = 1;
        ep.pixelLayout = 3;
        ep.inkSetType = 1;
        ep.resolutionX = 720;
        ep.resolutionY = 720;
        ep.dotBits = 2;
        cp.mediaSelector = 1;
        // Compared with a row's media index. The value 1 fits "P101" at position 1 of the short
        // table; tests on the unmodified version 510 table set 6 instead.
        cp.mediaCode = 1;
    }
    // Returns the index of the matching row within view(), or -1 if none fits.
    int Match(const Parsed& p) { return CcMatchPrintModeRow(p.view(), p.info, ep, cp, selector); }
};

// Version 200: nine-token rows, no clut offset line.
const std::string kShortTable = "@ a table of the oldest form\r\n"
                                "//200\r\n"
                                "LUT HT TYPE MEDIA XRES YRES MODE MSEL BIT\r\n"
                                "100 701 HYB P101 720 720 M4 1 2\r\n"
                                "@ the same mode with one-bit dots\r\n"
                                "101 0 HYB P101 720 720 M4 1 1\r\n"
                                "/\r\n"
                                "NONE HYB ERR ORD\r\n"
                                "P000 P101\r\n"
                                "M0 M1 M2 M3 M4\r\n"
                                "CA\r\n";

TEST(PrintModeTable, ShortRowsAndLastMatchWins)
{
    Parsed p(kShortTable);
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.info.version, 200);
    const PrintModeRow& r = p.rows[0];
    EXPECT_EQ(r.mainLutId, 100);
    EXPECT_EQ(r.halftoneId, 701);
    EXPECT_EQ(p.rows[1].halftoneId, -1);  // 0 in the text
    EXPECT_STREQ(r.mediaName, "P101");
    // Names in a row become positions in the lists after the "/" line, counted from 0: "HYB" is 1
    // in "NONE HYB ERR ORD", and "M4" is 4.
    EXPECT_EQ(r.typeIndex, 1);
    EXPECT_EQ(r.mediaIndex, 1);
    EXPECT_EQ(r.modeIndex, 4);
    // Columns that the nine-token rows do not have read as -1.
    EXPECT_EQ(r.clutIds[0], -1);
    EXPECT_EQ(r.rankCurveId, -1);
    EXPECT_EQ(r.interiorDotTableId, -1);
    // Below version 300 the dot bits are not compared: both rows match and
    // the later one wins.
    Job job;
    EXPECT_EQ(job.Match(p), 1);
    job.ep.resolutionY = 1440;
    EXPECT_EQ(job.Match(p), -1);
}

TEST(PrintModeTable, VersionMarker)
{
    const struct {
        const char* marker;
        // The marker counts even behind other text, as "x//400" shows. A space after the slashes
        // or the number 210 gives version 200.
        int version;
    } cases[] = {{"//510", 510}, {"// 510", 200}, {"//210", 200}, {"//310", 310}, {"x//400", 400}};
    for (const auto& c : cases) {
        std::string text = kShortTable;
        text.replace(text.find("//200"), 5, c.marker);
        Parsed p(text);
        // 510 needs a header line and clut line this table lacks, so only
        // look at the version where the table parses.
        if (c.version < 500) {
            ASSERT_EQ(p.status, 0) << c.marker;
            EXPECT_EQ(p.info.version, c.version) << c.marker;
        } else {
            EXPECT_EQ(p.status, eng_status::kBadData) << c.marker;
        }
    }
    // Version 310 compares dot bits, so only the first row matches.
    std::string v310 = kShortTable;
    // The job asks for two-bit dots. Row 0 has 2 in its last column and row 1 has 1, so the later
    // row no longer wins.
    v310.replace(v310.find("//200"), 5, "//310");
    Parsed p(v310);
    Job job;
    EXPECT_EQ(job.Match(p), 0);
}

// A version-510 table written with the writer, with the SMB columns.
PrintModeTableSpec Table510()
{
    // Builds a new spec on each call, so a test can change its copy without touching the others.
    PrintModeTableSpec s;
    s.version = 510;
    s.inkSetColumn = true;
    s.lacetColumn = 3;
    PrintModeRowSpec a;
    a.mainLutId = 120;
    a.clutIds[0] = 130;
    a.clutIds[2] = 135;
    a.rankCurveId = 50;
    a.dotTableIds[0] = 801;
    a.dotTableIds[1] = 811;
    a.halftoneId = 701;
    a.typeName = "HYB";
    a.mediaName = "P101";
    a.resolutionX = a.resolutionY = 720;
    a.modeName = "M4";
    a.mediaSelector = 1;
    a.inkSetName = "CMYK";
    a.transitionWidths[0] = 8;
    a.transitionWidths[1] = 9;
    a.transitionWidths[2] = 10;
    a.transitionWidths[3] = 11;
    a.lacetName = "FINE";
    a.variantColour = 3;
    a.variantGrey = 4;
    a.comment = "plain paper, fine";
    // Copied once the first row is complete, so the second differs just in the fields set below;
    // it keeps the edge id 811, for instance.
    PrintModeRowSpec b = a;
    b.mainLutId = 121;
    b.dotTableIds[0] = -1;  // screen ids from the LUT; no transition widths
    b.resolutionX = 1440;
    b.lacetName = "DRAFT";
    s.rows = {a, b};
    s.typeNames = {"NONE", "HYB", "ERR", "ORD"};
    s.mediaOffset = 4;
    s.mediaNames = {"X", "P101", "P101"};  // a name twice resolves to the later position
    s.modeNames = {"M0", "M1", "M2", "M3", "M4"};
    s.optionLine = "M3";
    // Written as the line "2 2 5", the count followed by the values. They are read back into slots
    // 1 and 2, while slot 0 stays 0.
    s.clutOffsets = {2, 5};
    return s;
}

TEST(PrintModeTable, Version510RowsAndTrailer)
{
    Parsed p(CcWritePrintModeTable(Table510()));
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.info.version, 510);
    EXPECT_EQ(p.info.optionLineMode, 3);
    EXPECT_EQ(p.info.clutOffsets[0], 0);
    EXPECT_EQ(p.info.clutOffsets[1], 2);
    EXPECT_EQ(p.info.clutOffsets[2], 5);
    const PrintModeRow& a = p.rows[0];
    EXPECT_EQ(a.clutIds[0], 130);
    EXPECT_EQ(a.clutIds[1], -1);
    EXPECT_EQ(a.clutIds[2], 135);
    EXPECT_EQ(a.rankCurveId, 50);
    EXPECT_EQ(a.interiorDotTableId, 801);
    EXPECT_EQ(a.edgeDotTableId, 811);
    EXPECT_EQ(a.colourDotTableId, -1);
    EXPECT_EQ(a.transitionWidths[3], 11);
    EXPECT_STREQ(a.inkSetName, "CMYK");
    EXPECT_STREQ(a.lacetName, "FINE");
    EXPECT_EQ(a.variantColour, 3);
    EXPECT_EQ(a.variantGrey, 4);
    EXPECT_EQ(a.mediaIndex, 2 + 4);  // later of the two equal names, plus the offset
    // The row without an interior id has no width tokens: every later column
    // moves left by four, so the header's "Lacet" position reads another
    // token and the variants come four tokens earlier.
    const PrintModeRow& b = p.rows[1];
    EXPECT_EQ(b.interiorDotTableId, -1);
    EXPECT_EQ(b.transitionWidths[0], -1);
    EXPECT_STREQ(b.lacetName, "0");
    EXPECT_EQ(b.variantColour, 3);

    PrintModeSelection sel{};
    Job job;
    // The edge id and the four widths land in one array: slot 0 takes 811, and width 3, which is
    // 11, ends up in slot 4. RGB input takes the colour variant.
    CcTakePrintModeRow(a, p.info, job.ep, sel);
    EXPECT_EQ(sel.interiorId, 801);
    EXPECT_EQ(sel.edgeAndWidths[0], 811);
    EXPECT_EQ(sel.edgeAndWidths[4], 11);
    EXPECT_EQ(sel.rowVariant, 3);
    EXPECT_STREQ(sel.weaveName, "FINE");
    job.ep.pixelLayout = 0;
    // The same selection is filled a second time, so the values of the first row must be
    // overwritten. The edge slot becomes -1 although the spec of this row still carries 811,
    // because the row has no interior id.
    CcTakePrintModeRow(b, p.info, job.ep, sel);
    EXPECT_EQ(sel.interiorId, -1);
    EXPECT_EQ(sel.edgeAndWidths[0], -1);
    EXPECT_EQ(sel.rowVariant, 4);  // grey input takes the grey variant
}

TEST(PrintModeTable, MatchingFields)
{
    Parsed p(CcWritePrintModeTable(Table510()));
    ASSERT_EQ(p.status, 0);
    const struct {
        const char* name;
        void (*edit)(Job&);
        int row;
    } cases[] = {
        {"as written", [](Job&) {}, 0},
        {"1440 dpi", [](Job& j) { j.ep.resolutionX = 1440; }, 1},
        {"ordered dither type", [](Job& j) { j.ep.halftoneType = 3; }, -1},
        {"one-bit dots", [](Job& j) { j.ep.dotBits = 1; }, -1},
        {"other media code", [](Job& j) { j.cp.mediaCode = 5; }, -1},
        {"other media selector", [](Job& j) { j.cp.mediaSelector = 2; }, -1},
        {"other mode", [](Job& j) { j.selector = 3; }, -1},
        // Grey input takes the option line's mode (M3), which no row has.
        {"grey input", [](Job& j) { j.ep.pixelLayout = 0; }, -1},
    };
    for (const auto& c : cases) {
        Job job;
        // Position 2 of the later "P101" plus the media offset 4. It is set before the edit so
        // that the "other media code" case can replace it.
        job.cp.mediaCode = 6;
        c.edit(job);
        EXPECT_EQ(job.Match(p), c.row) << c.name;
    }
}

TEST(PrintModeTable, OptionLineAndMediaOffset)
{
    PrintModeTableSpec s = Table510();
    s.optionLine = "CAM4";  // a "CA" line gives no mode: grey jobs use mode 0
    s.mediaOffset = 0;
    s.mediaNames = {"P000", "P101"};
    // Gives row 0 the mode that a grey job falls back to; with "M4" it would not match.
    s.rows[0].modeName = "M0";
    Parsed p(CcWritePrintModeTable(s));
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.info.optionLineMode, 0);
    EXPECT_EQ(p.rows[0].mediaIndex, 1);
    Job job;
    job.ep.pixelLayout = 0;
    job.selector = 4;
    EXPECT_EQ(job.Match(p), 0);
    // The matcher writes the mode it used back through the selector, replacing the 4 set above.
    EXPECT_EQ(job.selector, 0);
}

TEST(PrintModeTable, MalformedTables)
{
    const std::string good = CcWritePrintModeTable(Table510());
    // Changes the first occurrence in a copy of the good table. If the text is not found, the test
    // fails with that text named, and the check before the replacement keeps std::string from
    // throwing on the npos position.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    PrintModeTableSpec noSmb = Table510();
    noSmb.version = 500;
    noSmb.smbColumns = false;
    noSmb.inkSetColumn = true;  // "ink_set" needs a version above 500
    PrintModeTableSpec longInk = Table510();
    longInk.rows[0].inkSetName = "ABCDEFGHIJKLMNOP";  // 16 characters
    PrintModeTableSpec manyTypes = Table510();
    manyTypes.typeNames.assign(13, "T");
    PrintModeTableSpec manyRows = Table510();
    // Keeps the two existing rows and appends 299 copies of the first.
    manyRows.rows.resize(301, manyRows.rows[0]);
    PrintModeTableSpec fourOffsets = Table510();
    fourOffsets.clutOffsets = {1, 2, 3, 4};
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"ink_set not after OUT_BIT", replace("OUT_BIT ink_set", "ink_set OUT_BIT")},
        {"upper not after ink_set", replace("ink_set upper", "ink_set x9 upper")},
        {"no bSMB-ID after SMB-ID", replace("SMB-ID bSMB-ID", "SMB-ID x bSMB-ID")},
        {"ink_set at version 500", CcWritePrintModeTable(noSmb)},
        {"ink-set name of 16 characters", CcWritePrintModeTable(longInk)},
        {"13 names in list 1", CcWritePrintModeTable(manyTypes)},
        {"301 rows", CcWritePrintModeTable(manyRows)},
        {"four clut offsets", CcWritePrintModeTable(fourOffsets)},
        {"count without its offsets", replace("\r\n2 2 5\r\n", "\r\n2 2\r\n")},
        {"offsets beyond the count", replace("\r\n2 2 5\r\n", "\r\n2 2 5 7\r\n")},
        {"no end of rows", good.substr(0, good.find("/ end"))},
        {"no version marker", replace("//510", "@510")},
        {"line of 600 characters", replace("print mode rows", std::string(600, 'x'))},
    };
    for (const auto& c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.status, eng_status::kBadData) << c.name;
        // No rows are reported even where the fault lies behind them, as with too many names in a
        // list: a bad table yields nothing, not a part of its rows.
        EXPECT_EQ(p.count, 0) << c.name;
    }
    // A skipped "//" line before the clut offsets is allowed.
    Parsed skipped(replace("\r\n2 2 5\r\n", "\r\n// offsets\r\n2 2 5\r\n"));
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.info.clutOffsets[2], 5);
}

TEST(PrintModeTable, LenientNumbersAndLineBreaks)
{
    // LF-only breaks, tabs, a NUL ending a line's text, and numbers read by
    // the lenient rule ("7-0" is -70, "1a" is 10 + 49).
    static const char kText[] = "//200\n"
                                "caption\n\n\n"
                                "7-0\t701 HYB P101 720 720 M4 1a 2\n"
                                "100 701 HYB P101 720 720 M4 1 2 ignored\0 after a NUL\n"
                                "/\n"
                                "NONE HYB\n"
                                "P101\n"
                                "M4\n"
                                "CA\n";
    // The length is given because the text holds a NUL: built from the pointer alone, the string
    // would end there and lose the "/" line and the lists. The subtraction drops the literal's own
    // terminator.
    Parsed p(std::string(kText, sizeof(kText) - 1));
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.rows[0].mainLutId, -70);
    EXPECT_EQ(p.rows[0].mediaSelector, 10 + ('a' - '0'));
    EXPECT_EQ(p.rows[1].mainLutId, 100);
    // The mode list here holds just "M4", so its index is 0: the position counts, not the digit in
    // the name.
    EXPECT_EQ(p.rows[1].modeIndex, 0);
}

}  // namespace

namespace {

TEST(PrintModeTable, ScratchMemoryFailures)
{
    const std::string text = CcWritePrintModeTable(Table510());
    const struct {
        const char* name;
        // A 1 makes the first call of that kind fail, and 0 leaves that kind working, so each case
        // breaks one step.
        int allocAt, lockAt, unlockAt, freeAt;
        int status;
    } cases[] = {
        {"allocation", 1, 0, 0, 0, eng_status::kAllocFailed},
        {"lock", 0, 1, 0, 0, eng_status::kLockFailed},
        {"unlock", 0, 0, 1, 0, eng_status::kUnlockFailed},
        {"release", 0, 0, 0, 1, eng_status::kFreeFailed},
    };
    for (const auto& c : cases) {
        eng_test_seam::MemoryFaults faults;
        faults.failAllocAt = c.allocAt;
        faults.failLockAt = c.lockAt;
        faults.failUnlockAt = c.unlockAt;
        faults.failFreeAt = c.freeAt;
        // Must stand before the Parsed object, whose constructor does the reading. The table text
        // is written before the loop, so the writer runs without faults.
        eng_test_seam::ScopedMemoryFaults guard(faults);
        Parsed p(text);
        EXPECT_EQ(p.status, c.status) << c.name;
        // A failed unlock or release also drops the rows, although the table text itself is good.
        EXPECT_EQ(p.count, 0) << c.name;
    }
}

}  // namespace
