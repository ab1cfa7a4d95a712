#pragma once
// Status codes answered by every engine operation and facade call, and the
// helper that keeps the first failure of a clean-up sequence.
#include <cstdint>

namespace eng_status {
inline constexpr int kOk = 0;
inline constexpr int kNoRowKernel = 2;          // no row kernel for dot bits / mode / resolutions
inline constexpr int kTooManyLineBuffers = 255;
inline constexpr int kAllocFailed = 257;        // EngAlloc answered null
inline constexpr int kLockFailed = 258;         // EngLock answered null; the block was released
inline constexpr int kUnlockFailed = 259;       // the block was not released by that path
inline constexpr int kFreeFailed = 260;
inline constexpr int kNoOwnBlock = 272;         // dispose found a record without its own block
inline constexpr int kBadParam = 512;           // bad parameter, null handle, wrong state, unsupported
inline constexpr int kBadFirstArg = 513;
inline constexpr int kBadSecondArg = 514;
inline constexpr int kBadThirdArg = 515;
inline constexpr int kBandPastLineEnd = 518;
inline constexpr int kUnexpectedFlag = 522;
inline constexpr int kBadData = 768;            // malformed data, unexpected chunk, no matching row
inline constexpr int kWrongTableKind = 769;
inline constexpr int kBadDotTableLayout = 992;
inline constexpr int kBadDotTableDepth = 993;
inline constexpr int kNoDotColumnSet = 994;
inline constexpr int kBadMatrixSize = 1022;
inline constexpr int kBadMatrixTag = 1023;
inline constexpr int kUnexpectedOption = 1024;
inline constexpr int kUnpackFailed = -200;
inline constexpr int kPlanarLutMismatch = -300;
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
