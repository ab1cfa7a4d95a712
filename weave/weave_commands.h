#pragma once
// The raster command writer (weave_commands.cpp): every byte the engine
// sends is built from fixed templates and handed to the output sink.
#include <cstddef>
#include <cstdint>
#include <span>

#include "weave/weave_context.h"

namespace weave {

bool WriteCommand(WeaveContext& ctx, int type, std::span<const uint8_t> args);
bool CmdInkMode(WeaveContext& ctx, bool mono, int modeByte);
bool CmdWeaveOn(WeaveContext& ctx);
bool CmdWeaveParams(WeaveContext& ctx);
bool CmdResolution(WeaveContext& ctx);
bool CmdFeed(WeaveContext& ctx, int64_t lines);
bool CmdPassEnd(WeaveContext& ctx);
bool CmdCarriageReturn(WeaveContext& ctx);
bool CmdRasterHeader(WeaveContext& ctx, int dataBytes, int lines, int plane, int compressed);
bool CmdRasterData(WeaveContext& ctx, size_t count, const uint8_t* data);
bool CmdDotSize(WeaveContext& ctx, int value);
bool CmdHorizontalMove(WeaveContext& ctx, int position);
bool CmdColor(WeaveContext& ctx, int plane);
bool CmdDirection(WeaveContext& ctx, bool even);
bool CmdFormFeed(WeaveContext& ctx);
int VerticalUnit(const WeaveContext& ctx);

}  // namespace weave
