/*
 * Turns rows of grey levels into packed one- or two-bit dot codes by error diffusion, with an
 * ordered-dither test in front for two-bit dots. HtRowOutput12 checks the call, HtRowChooseKernel
 * picks the kernel, and the kernel then runs once per row. A single error row serves two lines:
 * once column x is done, columns up to x + 1 hold error for the next line and columns from x + 2
 * on still hold error for the current one. HtRowResetErrorLine uses the engine's lastLine and
 * lastEnd to drop stale error, so error carries on only when lines rise by one and bands run left
 * to right.
 */
#include "screening/row_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/engine_status.h"

using namespace eng_status;

namespace {

// ---------------------------------------------------------------------------
// Diffusion filters. Each spreads v over the carry to the next pixel, the
// next line from kFrom up to x + 1 and the current line from x + 2 on, with
// weights d = v >> kShift; the remainder v & (2^kShift - 1) stays in the
// carry, so that nothing of v is lost.

template <int Shift, int Carry, int From, size_t NextCount, size_t CurrentCount>
struct Filter {
    static constexpr int kShift = Shift;
    static constexpr int32_t kCarry = Carry;
    // Column offset of next[0] from x; the last entry of next must land on x + 1, which Balanced
    // checks.
    static constexpr int kFrom = From;
    std::array<int32_t, NextCount> next;
    std::array<int32_t, CurrentCount> current;
};

template <size_t N>
constexpr std::array<int32_t, N> Ones()
{
    std::array<int32_t, N> a{};
    a.fill(1);
    return a;
}

// Joins two weight runs into one array whose length is part of its type, so a run of the wrong
// length fails to compile. A plain brace list that is too short would be filled up with zeros
// instead.
template <size_t A, size_t B>
constexpr std::array<int32_t, A + B> Cat(const std::array<int32_t, A>& a, const std::array<int32_t, B>& b)
{
    std::array<int32_t, A + B> out{};
    for (size_t i = 0; i < A; ++i) out[i] = a[i];
    for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}

constexpr Filter<4, 3, -4, 6, 3> kF1{{1, 1, 2, 2, 2, 1}, {2, 1, 1}};
// The closing 0 has to stay: the last entry of next is assigned to column x + 1, not added, and
// that is what removes the current line's error from there.
constexpr Filter<3, 3, -2, 4, 1> kF2{{1, 1, 2, 0}, {1}};
constexpr Filter<6, 4, -12, 14, 13> kF3{{1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3},
                                        {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 1}};
constexpr Filter<5, 3, -7, 9, 7> kF4{{1, 1, 1, 1, 2, 2, 2, 2, 3}, {3, 3, 2, 3, 1, 1, 1}};
constexpr Filter<3, 2, -2, 4, 1> kF5{{1, 1, 2, 1}, {1}};
constexpr Filter<3, 2, -2, 4, 1> kG1{{1, 2, 2, 0}, {1}};
constexpr Filter<5, 2, -11, 13, 10> kG2{Cat(Ones<8>(), std::array<int32_t, 5>{2, 2, 2, 2, 2}),
                                        Cat(std::array<int32_t, 2>{2, 2}, Ones<8>())};
constexpr Filter<5, 3, -7, 9, 6> kG3{{1, 1, 2, 2, 2, 3, 3, 3, 0}, {3, 3, 2, 2, 1, 1}};
constexpr Filter<4, 4, -4, 6, 4> kG4{{1, 1, 1, 1, 4, 0}, {1, 1, 1, 1}};
constexpr Filter<4, 3, -3, 5, 2> kG5{{1, 2, 3, 4, 0}, {2, 1}};
// No current-line weights here, so the second fold in Spread is empty and nothing beyond x + 1 is
// touched.
constexpr Filter<2, 1, -1, 3, 0> kH1{{1, 2, 0}, {}};
constexpr Filter<4, 2, -2, 4, 1> kH2{{1, 2, 8, 2}, {1}};
constexpr Filter<3, 1, -2, 4, 1> kH3{{1, 1, 3, 1}, {1}};
constexpr Filter<5, 2, -9, 11, 10> kH4{Cat(Ones<5>(), std::array<int32_t, 6>{2, 2, 2, 2, 2, 2}),
                                       Cat(std::array<int32_t, 3>{2, 2, 2}, Ones<7>())};
constexpr Filter<4, 1, -4, 6, 3> kH5{{1, 1, 1, 2, 4, 3}, {1, 1, 1}};
constexpr Filter<4, 3, -3, 5, 2> kH6{{1, 2, 2, 5, 0}, {2, 1}};
constexpr Filter<4, 2, -2, 4, 3> kH7{{1, 4, 2, 3}, {2, 1, 1}};
constexpr Filter<4, 2, -4, 6, 3> kJ1{{1, 1, 2, 2, 3, 0}, {2, 2, 1}};
constexpr Filter<4, 4, -4, 6, 3> kJ2{{1, 1, 1, 1, 1, 0}, {4, 2, 1}};
constexpr Filter<3, 2, -2, 4, 1> kJ3{{1, 1, 2, 0}, {2}};
constexpr Filter<4, 8, -4, 6, 2> kJ4{{1, 1, 1, 1, 2, 0}, {1, 1}};
constexpr Filter<6, 2, -26, 28, 25> kJ5{Cat(Ones<22>(), std::array<int32_t, 6>{2, 2, 2, 2, 2, 0}),
                                        Cat(std::array<int32_t, 5>{2, 2, 2, 2, 2}, Ones<20>())};
constexpr Filter<5, 2, -14, 16, 13> kJ6{Cat(Ones<15>(), std::array<int32_t, 1>{0}),
                                        Cat(std::array<int32_t, 2>{2, 2}, Ones<11>())};
constexpr Filter<5, 2, -10, 12, 9> kJ7{Cat(Ones<5>(), std::array<int32_t, 7>{2, 2, 2, 2, 2, 2, 0}),
                                       Cat(std::array<int32_t, 4>{2, 2, 2, 2}, Ones<5>())};
// The widest reach of the set, 27 columns to each side of x. It has to stay within kRowErrorMargin
// (40), since the kernels do no bounds check at the ends of a line.
constexpr Filter<6, 2, -27, 29, 26> kL1{Cat(Ones<24>(), std::array<int32_t, 5>{2, 2, 2, 2, 0}),
                                        Cat(std::array<int32_t, 4>{2, 2, 2, 2}, Ones<22>())};
constexpr Filter<6, 2, -21, 23, 22> kL2{
    Cat(Cat(Ones<12>(), std::array<int32_t, 9>{2, 2, 2, 2, 2, 2, 2, 2, 2}), Ones<2>()),
    Cat(std::array<int32_t, 8>{2, 2, 2, 2, 2, 2, 2, 2}, Ones<14>())};
constexpr Filter<5, 2, -14, 16, 13> kL3{Cat(Ones<13>(), std::array<int32_t, 3>{2, 2, 0}), Ones<13>()};
constexpr Filter<5, 2, -11, 13, 8> kL4{Cat(Ones<7>(), std::array<int32_t, 6>{2, 2, 2, 2, 2, 2}),
                                       {2, 2, 2, 1, 1, 1, 1, 1}};
constexpr Filter<5, 3, -7, 9, 6> kL5{{1, 1, 2, 2, 2, 2, 3, 3, 3}, {3, 3, 1, 1, 1, 1}};

// Every filter's weights, carry weight and remainder add up to v.
template <class F>
constexpr bool Balanced(const F& f)
{
    int32_t sum = F::kCarry;
    for (int32_t w : f.next) sum += w;
    for (int32_t w : f.current) sum += w;
    // The weights must sum to 2^kShift, for kF1 3 + 9 + 4 = 16, because d times that sum plus the
    // remainder gives v back. The second test makes sure that next ends at x + 1, the column
    // Spread overwrites.
    return sum == (1 << F::kShift) && F::kFrom + int(f.next.size()) - 1 == 1;
}
// Spread checks nothing itself, so a new filter needs its entry in these asserts.
static_assert(Balanced(kF1) && Balanced(kF2) && Balanced(kF3) && Balanced(kF4) && Balanced(kF5));
static_assert(Balanced(kG1) && Balanced(kG2) && Balanced(kG3) && Balanced(kG4) && Balanced(kG5));
static_assert(Balanced(kH1) && Balanced(kH2) && Balanced(kH3) && Balanced(kH4) && Balanced(kH5) && Balanced(kH6) &&
              Balanced(kH7));
static_assert(Balanced(kJ1) && Balanced(kJ2) && Balanced(kJ3) && Balanced(kJ4) && Balanced(kJ5) && Balanced(kJ6) &&
              Balanced(kJ7));
static_assert(Balanced(kL1) && Balanced(kL2) && Balanced(kL3) && Balanced(kL4) && Balanced(kL5));

// Spreads v from column x (e points at it); carry becomes the error for the
// next pixel. The weights are constants, so the folds unroll to fixed adds.
template <const auto& F>
inline void Spread(int32_t* e, int32_t v, int32_t& carry)
{
    using Shape = std::remove_cvref_t<decltype(F)>;
    constexpr size_t kNext = F.next.size();
    // The shift rounds down for negative v too, so the remainder is never negative. With kF2 and v
    // = -5, d is -1 and the remainder 3: the carry gets 3 - 3 = 0, and the columns get -1, -1, -2
    // and -1, which is -5 in all.
    const int32_t d = v >> Shape::kShift;
    // Column x + 1 still holds the error meant for the current line. It has to be read before the
    // assignment below and moves into the carry, where the next pixel picks it up.
    const int32_t old = e[1];
    carry = (v & ((1 << Shape::kShift) - 1)) + Shape::kCarry * d + old;
    [&]<size_t... I>(std::index_sequence<I...>) { ((e[Shape::kFrom + int(I)] += F.next[I] * d), ...); }
    (std::make_index_sequence<kNext - 1>{});
    // Assigned rather than added: from here on the column belongs to the next line, and adding
    // would count the old error twice.
    e[1] = F.next[kNext - 1] * d;
    [&]<size_t... I>(std::index_sequence<I...>) { ((e[2 + int(I)] += F.current[I] * d), ...); }
    (std::make_index_sequence<F.current.size()>{});
}

// ---------------------------------------------------------------------------
// Filter choice per kernel, by dot or no dot and the level's amount.

struct Choose1Bit {
    static void Run(bool dot, int32_t a, int32_t* e, int32_t v, int32_t& c)
    {
        if (!dot) {
            if (a <= 1280)
                Spread<kF1>(e, v, c);
            else
                Spread<kF2>(e, v, c);
        } else if (a <= 256)
            Spread<kF3>(e, v, c);
        else if (a <= 2560)
            Spread<kF4>(e, v, c);
        else
            Spread<kF5>(e, v, c);
    }
};

// Same filters as Choose1Bit with higher limits. An amount of 2000 without a dot takes kF1 here
// but kF2 there. Both the one-bit and the two-bit 2x1 kernels use it.
struct Choose2x1 {
    static void Run(bool dot, int32_t a, int32_t* e, int32_t v, int32_t& c)
    {
        if (!dot) {
            if (a <= 3072)
                Spread<kF1>(e, v, c);
            else
                Spread<kF2>(e, v, c);
        } else if (a <= 768)
            Spread<kF3>(e, v, c);
        else if (a <= 6144)
            Spread<kF4>(e, v, c);
        else
            Spread<kF5>(e, v, c);
    }
};

// Both branches split the amount at 768, 1536 and 2048, so a change to one limit usually concerns
// its twin. For dots between 1537 and 2048 the filter is kF3, shared with the one-bit choice.
struct Choose4x1 {
    static void Run(bool dot, int32_t a, int32_t* e, int32_t v, int32_t& c)
    {
        if (!dot) {
            if (a <= 768)
                Spread<kJ1>(e, v, c);
            else if (a <= 1536)
                Spread<kJ2>(e, v, c);
            else if (a <= 2048)
                Spread<kJ3>(e, v, c);
            else
                Spread<kJ4>(e, v, c);
        } else if (a <= 768)
            Spread<kJ5>(e, v, c);
        else if (a <= 1536)
            Spread<kJ6>(e, v, c);
        else if (a <= 2048)
            Spread<kF3>(e, v, c);
        else
            Spread<kJ7>(e, v, c);
    }
};

// After a dot the reach to the left shrinks step by step with the amount: 27, 21, 14, 11, 7 and
// finally 4 columns.
struct Choose2880 {
    static void Run(bool dot, int32_t a, int32_t* e, int32_t v, int32_t& c)
    {
        if (!dot) {
            if (a <= 384)
                Spread<kF1>(e, v, c);
            else
                Spread<kF2>(e, v, c);
        } else if (a <= 64)
            Spread<kL1>(e, v, c);
        else if (a <= 128)
            Spread<kL2>(e, v, c);
        else if (a <= 384)
            Spread<kL3>(e, v, c);
        else if (a <= 1152)
            Spread<kL4>(e, v, c);
        else if (a <= 2880)
            Spread<kL5>(e, v, c);
        else
            Spread<kJ1>(e, v, c);
    }
};

// Only the dot case depends on the amount; a pixel without a dot takes kG1 at every level.
struct ChooseMode1 {
    static void Run(bool dot, int32_t a, int32_t* e, int32_t v, int32_t& c)
    {
        if (!dot)
            Spread<kG1>(e, v, c);
        else if (a <= 512)
            Spread<kG2>(e, v, c);
        else if (a <= 1280)
            Spread<kG3>(e, v, c);
        else if (a <= 3840)
            Spread<kG4>(e, v, c);
        else
            Spread<kG5>(e, v, c);
    }
};

// kH3 ends both branches, but without a dot it starts above 28416 and with one already above 3328.
struct ChooseMode1x2 {
    static void Run(bool dot, int32_t a, int32_t* e, int32_t v, int32_t& c)
    {
        if (!dot) {
            if (a <= 1024)
                Spread<kH1>(e, v, c);
            else if (a <= 28416)
                Spread<kH2>(e, v, c);
            else
                Spread<kH3>(e, v, c);
        } else if (a <= 512)
            Spread<kH4>(e, v, c);
        else if (a <= 1024)
            Spread<kH5>(e, v, c);
        else if (a <= 2048)
            Spread<kH6>(e, v, c);
        else if (a <= 3328)
            Spread<kH7>(e, v, c);
        else
            Spread<kH3>(e, v, c);
    }
};

// Modulation per matrix entry with bit 0 cleared (units of 256).
constexpr std::array<int32_t, 256> MakeModulation()
{
    std::array<int32_t, 256> m{};
    // Low entries raise the bar for a diffused dot and high ones lower it. Entry 5 reads index 4
    // and gives 24, so the threshold rises by 24 * 256 = 6144; entry 129 reads index 128 and still
    // gives 20, entry 130 gives -20.
    for (int i = 0; i < 256; ++i) m[size_t(i)] = i <= 7 ? 24 : i <= 128 ? 20 : i <= 247 ? -20 : -24;
    return m;
}
constexpr std::array<int32_t, 256> kModulation = MakeModulation();

// The entry's low byte with bit 0 cleared picks the modulation, so entries of
// matrices larger than 256 values wrap round the table.
inline int32_t ModulationOf(uint32_t m) { return kModulation[m & 0xFEu]; }

// Packs pixel codes into output bytes, the first at the pixel phase.
template <int Bits>
class CodeWriter {
public:
    CodeWriter(uint8_t* out, int32_t phase) : out_(out), pos_(phase)
    {
        // The bits in front of the first pixel are kept from the first byte.
        acc_ = pos_ == 0 ? 0u : static_cast<uint32_t>(out_[0]) & (0xFFu << (8 - Bits * pos_)) & 0xFFu;
    }
    // The first pixel goes to the highest bits of the byte. The code is not masked, so it must fit
    // in Bits bits or it would spill into pixels already placed.
    void Put(uint32_t code)
    {
        acc_ |= code << (8 - Bits * (pos_ + 1));
        if (++pos_ == kPerByte) {
            *out_++ = static_cast<uint8_t>(acc_);
            acc_ = 0;
            pos_ = 0;
        }
    }
    void Finish()
    {
        // A last byte that is only partly filled gets 0 in the bits behind the last pixel. When
        // the pixels end on a byte boundary nothing is written, so the byte after the row stays
        // untouched.
        if (pos_ != 0) *out_ = static_cast<uint8_t>(acc_);
    }

private:
    static constexpr int kPerByte = 8 / Bits;
    uint8_t* out_;
    int32_t pos_;
    uint32_t acc_;
};

// Reads the input level of each pixel: one byte serves rep pixels, or with
// pair averaging two bytes make one pixel.
class LevelReader {
public:
    LevelReader(const uint8_t* in, int32_t replicationCode, bool pairs)
        : in_(in), rep_(replicationCode >= 0 ? replicationCode + 1 : 1), pairs_(pairs && replicationCode == -1)
    {}
    uint32_t Next()
    {
        if (pairs_) {
            // The mean rounds up: 10 and 13 give 24 >> 1 = 12. The input row must hold two bytes
            // for each pixel of the band.
            const uint32_t v = (uint32_t{in_[0]} + in_[1] + 1) >> 1;
            in_ += 2;
            return v;
        }
        const uint32_t v = *in_;
        if (++served_ == rep_) {
            served_ = 0;
            ++in_;
        }
        return v;
    }

private:
    const uint8_t* in_;
    int32_t rep_;
    int32_t served_ = 0;
    bool pairs_;
};

// Kernel traits: bits per pixel, dot mode of the ordered-dither part (0 for
// none), the code of a diffused dot, pair averaging and the filter choice.
template <int Bits, int Mode, uint32_t DiffusedCode, bool Pairs, class Choice>
struct Kernel {
    static int Run(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band, int32_t line)
    {
        int32_t* err = HtRowErrorColumns(engine);
        // Has to run before lastLine and lastEnd are overwritten, as it compares the new band with
        // the previous one.
        HtRowResetErrorLine(engine.lastLine, line, engine.lastEnd, band.startColumn, engine.params.lineWidth, err);
        engine.lastLine = line;
        engine.lastEnd = band.startColumn + band.width;

        const RowLevelEntry* levels = HtRowLevelTable(engine);
        const uint32_t* packed = engine.packedThresholds;
        const int32_t height = engine.matrixHeight;
        // Keeps the row in 0..height - 1 for negative lines as well: with height 64, line -1 uses
        // row 63.
        const int32_t row = ((line % height) + height) % height;
        const uint32_t* matrixRow = HtRowMatrixEntries(engine) + int64_t{row} * engine.matrixWidth;
        // Wraps the column by masking, which is a true modulo only when the matrix width is a
        // power of two.
        const uint32_t mask = static_cast<uint32_t>(engine.matrixWidth - 1);

        CodeWriter<Bits> out(output, band.pixelPhase);
        LevelReader in(input, engine.params.replicationCode, Pairs);
        // The carry is local to the band, so the first pixel is decided from its level alone.
        int32_t carry = 0;
        const int32_t end = band.startColumn + band.width;
        for (int32_t x = band.startColumn; x < end; ++x) {
            const uint32_t level = in.Next();
            const int32_t t = levels[level].threshold;
            const int32_t a = levels[level].amount;
            const uint32_t m = matrixRow[static_cast<uint32_t>(x) & mask];
            int32_t* e = err + x;
            if constexpr (Bits == 2) {
                const uint32_t lo = packed[level] & 0xFFFFu;
                const uint32_t hi = packed[level] >> 16;
                // The low half of the packed value is the limit for code 3, the high half the
                // limit for code 2, which only mode 1 uses. With limits 10 and 30, entry 5 gives
                // 3, and entry 20 gives 2 in mode 1 but goes on to diffusion in mode 3.
                const uint32_t code = m < lo ? 3u : (Mode == 1 && m < hi) ? 2u : 0u;
                // A level with nothing to diffuse drops the incoming carry and picks up the stored
                // error of the next column. That column is then zeroed, or the same error would
                // return on the next line.
                if (a == 0) {
                    out.Put(code);
                    carry = e[1];
                    e[1] = 0;
                    continue;
                }
                // An ordered dot takes no part in the diffusion, so the incoming error is only
                // passed on: one eighth to the next line, the rest to the next pixel. A carry of
                // 800 leaves 100 in column x + 1 and carries 700 plus the old error there.
                if (code != 0) {
                    out.Put(code);
                    const int32_t old = e[1];
                    e[1] = carry >> 3;
                    carry = carry - (carry >> 3) + old;
                    continue;
                }
            }
            int32_t v = a + carry;
            // The threshold already contains the amount, so only the carry is added for the test.
            const bool dot = t + carry >= 256 * ModulationOf(m);
            // A dot counts as the full amount 65535; what remains in v, often negative, is the
            // error to spread.
            if (dot) v -= 65535;
            out.Put(dot ? DiffusedCode : 0u);
            // v already includes the carry, so Spread may overwrite the carry without losing
            // error.
            Choice::Run(dot, a, e, v, carry);
        }
        out.Finish();
        return kOk;
    }
};

}  // namespace

int32_t HtRowModulation(uint32_t matrixEntry) { return ModulationOf(matrixEntry); }

// Reaches at run time the same Spread code that the kernels bind at compile time. A value that
// matches no case leaves the error row and the carry as they were.
void HtRowSpread(RowFilter filter, int32_t* errorAtX, int32_t v, int32_t& carry)
{
    switch (filter) {
    case RowFilter::F1: Spread<kF1>(errorAtX, v, carry); return;
    case RowFilter::F2: Spread<kF2>(errorAtX, v, carry); return;
    case RowFilter::F3: Spread<kF3>(errorAtX, v, carry); return;
    case RowFilter::F4: Spread<kF4>(errorAtX, v, carry); return;
    case RowFilter::F5: Spread<kF5>(errorAtX, v, carry); return;
    case RowFilter::G1: Spread<kG1>(errorAtX, v, carry); return;
    case RowFilter::G2: Spread<kG2>(errorAtX, v, carry); return;
    case RowFilter::G3: Spread<kG3>(errorAtX, v, carry); return;
    case RowFilter::G4: Spread<kG4>(errorAtX, v, carry); return;
    case RowFilter::G5: Spread<kG5>(errorAtX, v, carry); return;
    case RowFilter::H1: Spread<kH1>(errorAtX, v, carry); return;
    case RowFilter::H2: Spread<kH2>(errorAtX, v, carry); return;
    case RowFilter::H3: Spread<kH3>(errorAtX, v, carry); return;
    case RowFilter::H4: Spread<kH4>(errorAtX, v, carry); return;
    case RowFilter::H5: Spread<kH5>(errorAtX, v, carry); return;
    case RowFilter::H6: Spread<kH6>(errorAtX, v, carry); return;
    case RowFilter::H7: Spread<kH7>(errorAtX, v, carry); return;
    case RowFilter::J1: Spread<kJ1>(errorAtX, v, carry); return;
    case RowFilter::J2: Spread<kJ2>(errorAtX, v, carry); return;
    case RowFilter::J3: Spread<kJ3>(errorAtX, v, carry); return;
    case RowFilter::J4: Spread<kJ4>(errorAtX, v, carry); return;
    case RowFilter::J5: Spread<kJ5>(errorAtX, v, carry); return;
    case RowFilter::J6: Spread<kJ6>(errorAtX, v, carry); return;
    case RowFilter::J7: Spread<kJ7>(errorAtX, v, carry); return;
    case RowFilter::L1: Spread<kL1>(errorAtX, v, carry); return;
    case RowFilter::L2: Spread<kL2>(errorAtX, v, carry); return;
    case RowFilter::L3: Spread<kL3>(errorAtX, v, carry); return;
    case RowFilter::L4: Spread<kL4>(errorAtX, v, carry); return;
    case RowFilter::L5: Spread<kL5>(errorAtX, v, carry); return;
    }
}

// Clears the parts of the error row that the coming band must not inherit. The row spans columns
// -kRowErrorMargin to keptWidth + kRowErrorMargin - 1, and each range is clipped to it; an empty
// or reversed range does nothing.
void HtRowResetErrorLine(int32_t previousLine, int32_t line, int32_t previousEnd, int32_t startColumn,
                         int32_t keptWidth, int32_t* errorColumns)
{
    const int64_t first = -kRowErrorMargin;
    const int64_t last = int64_t{keptWidth} + kRowErrorMargin;  // one past the row
    auto clear = [&](int64_t from, int64_t to) {
        from = std::max(from, first);
        to = std::min(to, last);
        if (from < to) std::fill(errorColumns + from, errorColumns + to, 0);
    };
    if (line == previousLine) {
        // Another band on the same line: only the gap is cleared. After an end at 50 and a start
        // at 80, columns 51 to 79 go, while column 50 stays because it already holds error for the
        // next line.
        clear(int64_t{previousEnd} + 1, startColumn);
    } else if (int64_t{line} == int64_t{previousLine} + 1) {
        // The next line keeps the error between the new start and the previous end. Whatever
        // filters pushed out to either side, margins included, is dropped.
        clear(first, startColumn);
        clear(previousEnd, last);
    } else {
        // After a jump or a step back the stored error belongs to an unrelated line, so the whole
        // row starts from zero.
        clear(first, last);
    }
}

int HtRowDiffuse1Bit(RowDiffusionEngine& e, const uint8_t* in, uint8_t* out, const RowBand& b, int32_t line)
{
    return Kernel<1, 0, 1u, false, Choose1Bit>::Run(e, in, out, b, line);
}
int HtRowDiffuse1Bit2x1(RowDiffusionEngine& e, const uint8_t* in, uint8_t* out, const RowBand& b, int32_t line)
{
    return Kernel<1, 0, 1u, false, Choose2x1>::Run(e, in, out, b, line);
}
// Mode 3 kernels write code 3 for ordered dots and code 2 for diffused ones.
int HtRowDiffuse2BitMode3_2x1(RowDiffusionEngine& e, const uint8_t* in, uint8_t* out, const RowBand& b, int32_t line)
{
    return Kernel<2, 3, 2u, false, Choose2x1>::Run(e, in, out, b, line);
}
int HtRowDiffuse2BitMode3_4x1(RowDiffusionEngine& e, const uint8_t* in, uint8_t* out, const RowBand& b, int32_t line)
{
    return Kernel<2, 3, 2u, false, Choose4x1>::Run(e, in, out, b, line);
}
int HtRowDiffuse2BitMode3_2880x1440(RowDiffusionEngine& e, const uint8_t* in, uint8_t* out, const RowBand& b,
                                    int32_t line)
{
    return Kernel<2, 3, 2u, false, Choose2880>::Run(e, in, out, b, line);
}
// Mode 1 kernels write codes 3 and 2 for ordered dots and code 1 for diffused ones.
int HtRowDiffuse2BitMode1(RowDiffusionEngine& e, const uint8_t* in, uint8_t* out, const RowBand& b, int32_t line)
{
    return Kernel<2, 1, 1u, false, ChooseMode1>::Run(e, in, out, b, line);
}
// The only kernel that averages pairs of input bytes, which it does at replication code -1.
int HtRowDiffuse2BitMode1_1x2(RowDiffusionEngine& e, const uint8_t* in, uint8_t* out, const RowBand& b, int32_t line)
{
    return Kernel<2, 1, 1u, true, ChooseMode1x2>::Run(e, in, out, b, line);
}

HtRowKernel HtRowChooseKernel(int32_t dotBits, int32_t dotMode, int32_t h, int32_t v)
{
    if (dotBits == 2) {
        // The ratio is worked out in 64 bits so that doubling cannot overflow. 720 x 1440 takes
        // the 1x2 kernel, every other ratio the general one.
        if (dotMode == 1) return 2 * int64_t{h} == v ? &HtRowDiffuse2BitMode1_1x2 : &HtRowDiffuse2BitMode1;
        if (dotMode != 3) return nullptr;
        // Must come before the 2:1 test, which 2880 x 1440 would also pass.
        if (h == 2880 && v == 1440) return &HtRowDiffuse2BitMode3_2880x1440;
        if (h == 2 * int64_t{v}) return &HtRowDiffuse2BitMode3_2x1;
        if (h == 4 * int64_t{v}) return &HtRowDiffuse2BitMode3_4x1;
        // Mode 3 has no general kernel: 720 x 720, for example, ends here and the caller reports
        // kNoRowKernel.
        return nullptr;
    }
    // Every dot size other than 2 lands here, whatever the dot mode, and always gets a kernel.
    return h == 2 * int64_t{v} ? &HtRowDiffuse1Bit2x1 : &HtRowDiffuse1Bit;
}

int HtRowOutput12(RowDiffusionEngine& engine, const uint8_t* const* inputRows, uint8_t* const* outputRows,
                  int32_t /*outputStride*/, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                  int32_t line, int32_t reserved1, int32_t /*reserved2*/)
{
    // The sum is taken in 64 bits so that a large start and width cannot wrap round and pass the
    // test.
    if (startColumn < 0 || width < 0 || int64_t{startColumn} + width > engine.params.lineWidth) return kBandPastLineEnd;
    if (reserved1 != 0) return kUnexpectedFlag;
    if (engine.params.inkSetType != 0) return kBadParam;
    const EngineParams& p = engine.params;
    const HtRowKernel kernel = HtRowChooseKernel(p.dotBits, engine.dotMode, p.resolutionX, p.resolutionY);
    if (kernel == nullptr) return kNoRowKernel;
    const int32_t pixelsPerByte = p.dotBits == 2 ? 4 : 8;
    if (pixelPhase < 0 || pixelPhase >= pixelsPerByte || inputRows == nullptr || outputRows == nullptr)
        return kBadParam;
    // All row pointers are checked before the first kernel call, so a null one fails the call with
    // neither output nor engine state changed.
    for (int32_t i = 0; i < rowsPerCall; ++i)
        if (inputRows[i] == nullptr || outputRows[i] == nullptr) return kBadParam;
    const RowBand band{pixelPhase, width, startColumn};
    // Rows run in rising line order because each one reads the error the row before it left. A row
    // count of zero or less does nothing and still returns kOk.
    for (int32_t i = 0; i < rowsPerCall; ++i) (void)kernel(engine, inputRows[i], outputRows[i], band, line + i);
    return kOk;
}
