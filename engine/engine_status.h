#pragma once
// Status codes answered by every engine operation and facade call, and the
// helper that keeps the first failure of a clean-up sequence.
#include <array>
#include <cstdint>
#include <string_view>

namespace eng_status {
inline constexpr int kOk = 0;
inline constexpr int kNoRowKernel = 2;  // no row kernel for dot bits / mode / resolutions
inline constexpr int kTooManyLineBuffers = 255;
inline constexpr int kAllocFailed = 257;   // EngAlloc answered null
inline constexpr int kLockFailed = 258;    // EngLock answered null; the block was released
inline constexpr int kUnlockFailed = 259;  // the block was not released by that path
inline constexpr int kFreeFailed = 260;
inline constexpr int kNoOwnBlock = 272;  // dispose found a record without its own block
inline constexpr int kBadParam = 512;    // bad parameter, null handle, wrong state, unsupported
inline constexpr int kBadFirstArg = 513;
inline constexpr int kBadSecondArg = 514;
inline constexpr int kBadThirdArg = 515;
inline constexpr int kBandPastLineEnd = 518;
inline constexpr int kUnexpectedFlag = 522;
inline constexpr int kBadData = 768;  // malformed data, unexpected chunk, no matching row
inline constexpr int kWrongTableKind = 769;
inline constexpr int kBadDotTableLayout = 992;
inline constexpr int kBadDotTableDepth = 993;
inline constexpr int kNoDotColumnSet = 994;
inline constexpr int kBadMatrixSize = 1022;
inline constexpr int kBadMatrixTag = 1023;
inline constexpr int kUnexpectedOption = 1024;
inline constexpr int kUnpackFailed = -200;
inline constexpr int kPlanarLutMismatch = -300;

// What an engine status means, in words; an empty view for a code the
// table does not hold. The reference host prints a halftone or weave
// failure's engine code with it.
struct StatusText {
    int code;
    std::string_view text;
};
inline constexpr std::array kStatusTexts{
    StatusText{kOk, "done"},
    StatusText{kNoRowKernel, "no row kernel for the dot depth and resolutions"},
    StatusText{kTooManyLineBuffers, "more than four line buffers requested"},
    StatusText{kAllocFailed, "memory ran out"},
    StatusText{kLockFailed, "memory could not be locked"},
    StatusText{kUnlockFailed, "memory could not be unlocked"},
    StatusText{kFreeFailed, "memory could not be released"},
    StatusText{kNoOwnBlock, "an engine object without its own allocation"},
    StatusText{kBadParam, "a bad parameter, state or unsupported combination"},
    StatusText{kBadFirstArg, "a bad first argument"},
    StatusText{kBadSecondArg, "a bad second argument"},
    StatusText{kBadThirdArg, "a bad third argument"},
    StatusText{kBandPastLineEnd, "the band reaches past the line end"},
    StatusText{kUnexpectedFlag, "an unexpected flag"},
    StatusText{kBadData, "malformed or inconsistent data, or no matching table row"},
    StatusText{kWrongTableKind, "a colour table of the wrong kind"},
    StatusText{kBadDotTableLayout, "a bad dot table layout"},
    StatusText{kBadDotTableDepth, "a bad dot table depth"},
    StatusText{kNoDotColumnSet, "a dot table without its column set"},
    StatusText{kBadMatrixSize, "a threshold matrix of a bad size"},
    StatusText{kBadMatrixTag, "a threshold matrix of a bad kind"},
    StatusText{kUnexpectedOption, "an unexpected option or data block"},
    StatusText{kUnpackFailed, "a packed data chunk did not unpack"},
    StatusText{kPlanarLutMismatch, "a planar colour table body does not fit"},
};
constexpr std::string_view Text(int code)
{
    for (const StatusText& s : kStatusTexts)
        if (s.code == code) return s.text;
    return {};
}
}  // namespace eng_status

// Keeps the first non-zero status of a sequence of steps that all run,
// as dispose calls need: later failures never hide the first cause.
class EngFirstError {
public:
    // Records status when it is the first failure; answers status unchanged.
    int Note(int status) noexcept
    {
        if (first_ == 0) first_ = status;
        return status;
    }
    int Status() const noexcept { return first_; }
    bool Failed() const noexcept { return first_ != 0; }

private:
    int first_ = 0;
};
