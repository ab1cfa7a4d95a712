#pragma once
// The monochrome mode table (chunk 0 of a monochrome halftone data set): a
// text table with one row per print mode, from which the colour engine takes
// the ids of the chunks it asks for next and the ink-set and weave names.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mono/mono_colour_records.h"

// Reads the table (with its size) and matches the engine's job: 0 with
// tableVersion, cmmId, inkId, smbId, inkSetName and lacetName set, or 768
// (version below 500, bad header, bad name lists, unknown names, long
// names, no matching row with a positive CMM-ID, a truncated chunk). Never
// reads past the chunk or past its first zero or 0x1A byte.
int MonoReadModeTable(std::span<const std::uint8_t> chunk, MonoColorEngine& engine);

// Writer for the sample data and the tests.
struct MonoModeTableSpec {
    int version = 500;
    std::vector<std::string> columns;            // header names
    std::vector<std::vector<std::string>> rows;  // cells, in column order
    std::vector<std::string> halftoneNames;
    std::string mediaBase;  // written before the media names when not empty
    std::vector<std::string> mediaNames;
    std::vector<std::string> docTypeNames;
};
std::vector<std::uint8_t> MonoWriteModeTable(const MonoModeTableSpec& layout);
