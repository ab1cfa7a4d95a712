#pragma once
// A whole set of weave parameter files described as values, and the writer
// that turns it into the numbered files. The sample-data generator and the
// tests describe their print heads with it.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "weave/weave_param_files.h"

namespace weave {

// One record of pattern file A (13 fields).
struct PatternRecordA {
    int16_t mediaType = -1;
    int16_t resX = 0;
    int16_t resY = 0;
    int16_t sequenceMode = 2;
    int16_t dotSelector = -1;
    int16_t firstId = 0;
    int16_t dotSizeCode = 0;
    int16_t bitsPerPixel = 0;
    int16_t nozzleResolution = 0;
    int16_t secondId = -1;
    int16_t weaveByte = 0;
    int16_t edgeSelector = -1;
    int16_t inkModeByte = -1;
};

// One row of PREC 1 (20 fields), the phases of one pattern id.
struct PhaseRow {
    int16_t groups[4] = {0, 0, 0, 0};
    int16_t topStep = -1;
    int16_t topMasks = -1;
    int16_t bodySteps = -1;
    int16_t bodyMasks = -1;
    int16_t bottomStep = -1;
    int16_t bottomMasks = -1;
    int16_t bottomEnd = 0;
    int16_t columnPhases = -1;
    int16_t group4 = -1;
    int16_t columnOverride = -1;
    int16_t bodyEnd = -1;
    int16_t topPasses = -1;
    int16_t edgeReplace = -1;
    int16_t blankSkip = -1;
    int16_t topMarginOverride = -1;
    int16_t edgeReserve = -1;
};

// One row of PREC 105 (8 fields), the tail phase of the extended band.
struct TailRow {
    int16_t groups[4] = {0, 0, 0, 0};
    int16_t steps = -1;
    int16_t masks = -1;
    int16_t endCode = 0;
    int16_t columnOverride = -1;
};

struct WeaveFileSet {
    std::vector<int16_t> printParams;            // PREC 1001 by index
    std::vector<int16_t> modeFlags;              // PREC 1014 by flag
    std::vector<PatternRecordA> patterns;        // PREC 1101, 1102 and 1103
    std::map<int, PhaseRow> phaseRows;           // PREC 1 by pattern id (rows 0 .. largest id)
    std::vector<KeyedEntry> stepLists;           // PREC 101
    std::vector<KeyedEntry> maskLists;           // PREC 102
    std::vector<std::vector<int16_t>> headRows;  // PREC 107, 14 values each
    std::vector<RemapEntry> remapFirst;          // PREC 1015
    std::vector<RemapEntry> remapSecond;         // PREC 1016
    std::map<int, TailRow> tailRows;             // PREC 105 by second pattern id (written when not empty)
    std::vector<PhaseSetBlock> phaseSets;        // PREC 106 (written when not empty)
};

// The files of the set by number (dot-split files 103 and 104 included).
std::map<int, std::vector<uint8_t>> WriteWeaveFileSet(const WeaveFileSet& set);

// A print head of `nozzles` nozzles per ink row at `nozzleResolution` dots
// per inch, with the command dialect of the newer printers.
struct HeadLayout {
    int nozzleResolution = 90;
    int nozzles = 15;
    int topMargin360 = 8;  // top margin in 1/360 inch
};

// What a pattern record is needed for.
struct PatternTarget {
    int mediaType;
    int resX;
    int resY;
    int bitsPerPixel;
    bool interleave;  // print every line in two passes with complementary columns
    int sequenceMode = 2;
};

// A set whose every pattern prints every line of the page: one nozzle row
// per pass step (odd steps against the power-of-two pitches), a top phase of
// single-line steps and a bottom phase of single-line steps whose pass count
// comes from bottom end code 102.
WeaveFileSet StandardFileSet(const HeadLayout& head, std::span<const PatternTarget> targets);

}  // namespace weave
