#pragma once
// Monochrome colour engine: colour kind 1 of the colour facade. It is set up
// from the chunks of a halftone data set (mode table, tagged data, and with
// the printer's identity lines the IcData text, a dot table and the grey
// balance curves) and builds one table of eight ink amounts for each of 256
// grey levels, handed out packed inside its MonoInkDescriptor.
#include <cstdint>
#include <span>
#include <vector>

#include "mono/mono_colour_records.h"

struct CcEngineOps;

int MonoColorCreate(const ColorParams* colorParams, const EngineParams* engineParams, std::int32_t reserved,
                    std::int32_t* firstRequest, void** engine);
int MonoColorInitStep(void* engine, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest);
MonoInkDescriptor* MonoColorGetConverter(void* engine);
int MonoColorDispose(void* engine);

// The printer's identity lines as option 512 carries them: each line "CW:",
// the tag byte and the values (signed 8-bit) ended by 254, the list ended by
// 255. Writer for the sample data and the tests.
std::vector<std::uint8_t> MonoWriteCwLines(char tag, const std::vector<std::vector<std::int8_t>>& lines);

// The operation table the host hands to the colour facade for colour kind 1.
const CcEngineOps& CcMonoEngineOps();
