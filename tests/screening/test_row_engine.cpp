// Creation, set-up steps, band checks and dispose of the row error-diffusion
// engine.
#include <gtest/gtest.h>

#include <functional>

#include "engine/eng_memory.h"
#include "screening/row_kernels.h"
#include "test_row_fixtures.h"

namespace {

using rowtest::GreyParams;

// One row of the creation table. The change function edits the plain grey parameters, so a row
// names only what differs from an accepted set.
struct CreateCase {
    const char* name;
    std::function<void(EngineParams&)> change;
    int32_t reserved;
    bool firstConverter;
    int expected;
};

// The fixture adds no state. The instantiated suite gets the prefix Cases/, which keeps its name
// apart from the plain RowCreate tests below.
class RowCreate : public testing::TestWithParam<CreateCase> {};

// Counts blocks on both paths: a refused creation must have given back what it took, and an
// accepted one must reach zero after dispose.
TEST_P(RowCreate, AnswersAndLeavesNothingAllocatedOnFailure)
{
    const CreateCase& c = GetParam();
    rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    EngineParams p = GreyParams();
    c.change(p);
    eng_test_seam::MemoryFaults faults;
    // Installed before the creation so that the engine's allocations are counted. The guard is
    // declared after the fault record it refers to and so is destroyed first.
    eng_test_seam::ScopedMemoryFaults guard(faults);
    RowDiffusionEngine* engine = nullptr;
    int32_t request = 0;
    const HtConverterPair pair{c.firstConverter ? &table.descriptor : nullptr, nullptr};
    EXPECT_EQ(HtRowCreate(&p, pair, c.reserved, &request, &engine), c.expected);
    if (c.expected == 0) {
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(request, rowtest::kIdListId);
        // The engine keeps a width one above the caller's. The band checks further down work with
        // this kept width.
        EXPECT_EQ(engine->params.lineWidth, p.lineWidth + 1);
        EXPECT_EQ(HtRowDispose(engine), 0);
    } else {
        EXPECT_EQ(engine, nullptr);
    }
    EXPECT_EQ(faults.liveBlocks, 0);
}

// The codes separate the causes: 515 for the reserved argument and 514 for a missing converter,
// while the parameters themselves answer 512 or 513. Ink set 5 shows both: 512 with layout 4 and
// the default dot bits, but 513 once the dot bits are 2 and the layout is grey, 1 or 7.
const CreateCase kCreateCases[] = {
    {"grey", [](EngineParams&) {}, 0, true, 0},
    {"reservedSet", [](EngineParams&) {}, 1, true, 515},
    {"noConverter", [](EngineParams&) {}, 0, false, 514},
    {"halftoneType2", [](EngineParams& p) { p.halftoneType = 2; }, 0, true, 513},
    {"orderedDither", [](EngineParams& p) { p.halftoneType = 3; }, 0, true, 0},
    {"fourInkSet",
     [](EngineParams& p) {
         p.inkSetType = 1;
         p.pixelLayout = 4;
     },
     0, true, 513},
    {"greyWithXrgbLayout", [](EngineParams& p) { p.pixelLayout = 3; }, 0, true, 513},
    {"inkSet5OneBit",
     [](EngineParams& p) {
         p.inkSetType = 5;
         p.pixelLayout = 4;
     },
     0, true, 512},
    {"inkSet5GreyLayout",
     [](EngineParams& p) {
         p.inkSetType = 5;
         p.dotBits = 2;
     },
     0, true, 513},
    {"inkSet5Rgb",
     [](EngineParams& p) {
         p.inkSetType = 5;
         p.dotBits = 2;
         p.pixelLayout = 1;
     },
     0, true, 513},
    {"inkSet5Rgbx",
     [](EngineParams& p) {
         p.inkSetType = 5;
         p.dotBits = 2;
         p.pixelLayout = 7;
     },
     0, true, 513},
    {"pairSelectWrongCode",
     [](EngineParams& p) {
         p.replicationCode = -1;
         p.pairSelectCode = 327680;
     },
     0, true, 512},
    {"pairSelectCode",
     [](EngineParams& p) {
         p.replicationCode = -1;
         p.pairSelectCode = 196808;
     },
     0, true, 0},
    {"negativeWidth", [](EngineParams& p) { p.lineWidth = -5; }, 0, true, 513},
};

// The generator uses the case name as the test name, so names in the table must be unique and made
// of letters, digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Cases, RowCreate, testing::ValuesIn(kCreateCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The converter is valid here, so the answer can only come from the missing parameters. It is the
// same code that a refused parameter value gets.
TEST(RowCreate, NullParamsAnswer513)
{
    rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    RowDiffusionEngine* engine = nullptr;
    int32_t request = 0;
    EXPECT_EQ(HtRowCreate(nullptr, HtConverterPair{&table.descriptor, nullptr}, 0, &request, &engine), 513);
}

TEST(RowCreate, SubKinds)
{
    EXPECT_EQ(HtRowSubKind(2, 5), 10);
    EXPECT_EQ(HtRowSubKind(1, 0), 12);
    EXPECT_EQ(HtRowSubKind(2, 0), 12);
    EXPECT_EQ(HtRowSubKind(3, 0), 0);
}

// Creation accepts 4 dot bits, and the refusal comes with the id list, even though that list is
// good. A successful creation therefore doesn't prove that the parameters are usable.
TEST(RowCreate, OtherDotBitsFailAtTheFirstStep)
{
    rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    EngineParams p = GreyParams(4);
    RowDiffusionEngine* raw = nullptr;
    int32_t request = 0;
    ASSERT_EQ(HtRowCreate(&p, HtConverterPair{&table.descriptor, nullptr}, 0, &request, &raw), 0);
    rowtest::EnginePtr engine(raw);
    EXPECT_EQ(HtRowInitStep(raw, rowtest::IdList(), &request), 512);
}

struct MatrixCase {
    int32_t h, v;
    int entry;
};

// The ratio alone does not decide. 720 x 360 and 1440 x 720 are both 2:1 but select entries 2 and
// 3, while 2880 x 1440 goes back to entry 2. The order of the axes matters too: 720 x 1440 selects
// entry 4.
TEST(RowSetUp, MatrixEntryByResolutionRatio)
{
    const MatrixCase cases[] = {
        {720, 720, 1}, {1440, 720, 3}, {2880, 1440, 2}, {720, 1440, 4},  {360, 360, 1},
        {720, 360, 2}, {1440, 360, 3}, {2880, 720, 3},  {1440, 1080, 2}, {360, 1440, 1},
    };
    for (const MatrixCase& c : cases) EXPECT_EQ(HtSelectMatrixEntry(c.h, c.v), c.entry) << c.h << " x " << c.v;
}

// The terminator is -1, and it must be one of the first fifteen values. Index 14 is the last place
// accepted, and index 15 is refused although the value is there.
TEST(RowSetUp, IdListNeedsATerminatorAmongTheFirstFifteen)
{
    int16_t ids[kRowIdListSize];
    std::vector<int16_t> values(16, 5);
    values[15] = -1;  // the sixteenth value is too late
    EXPECT_EQ(HtReadIdList(HtRowWriteIdList(values), ids), 768);
    values[14] = -1;
    EXPECT_EQ(HtReadIdList(HtRowWriteIdList(values), ids), 0);
    // A chunk that ends before its terminator.
    const std::vector<uint8_t> shortList = {5, 0, 6};
    EXPECT_EQ(HtReadIdList(shortList, ids), 768);
    EXPECT_EQ(HtReadIdList(std::span<const uint8_t>(), ids), 768);

    ASSERT_EQ(HtReadIdList(HtRowWriteIdList(std::vector<int16_t>{3, 4, -1, 9, 9}), ids), 0);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 4);
    // The values behind the terminator are dropped: the two nines do not survive, and the rest of
    // the array is filled with -1. The matrix choice relies on this fill to recognise an entry
    // that the list doesn't have.
    for (int i = 2; i < kRowIdListSize; ++i) EXPECT_EQ(ids[i], -1) << i;
}

// 720 x 720 selects entry 1, which holds 701. 1440 x 720 selects entry 3, which lies behind the
// terminator and so reads as -1, and that counts as no matrix.
TEST(RowSetUp, MissingMatrixIdAnswers768)
{
    int16_t ids[kRowIdListSize];
    ASSERT_EQ(HtReadIdList(HtRowWriteIdList(std::vector<int16_t>{0, 701, -1}), ids), 0);
    int32_t id = 0;
    EXPECT_EQ(HtSelectMatrixId(ids, 720, 720, &id), 0);
    EXPECT_EQ(id, 701);
    EXPECT_EQ(HtSelectMatrixId(ids, 1440, 720, &id), 768);
}

// A created engine for the matrix reader.
rowtest::EnginePtr Created(const rowtest::GreyTable& table, EngineParams p = GreyParams())
{
    RowDiffusionEngine* raw = nullptr;
    int32_t request = 0;
    // Only recorded, not fatal, because ASSERT can't be used in a function that returns a value.
    // After a failure the returned pointer may be null.
    EXPECT_EQ(
        HtRowCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0, &request, &raw),
        0);
    return rowtest::EnginePtr(raw);
}

// A plain header has one byte per side, which can't hold 256, so 0xFF stands for it. A plain
// matrix has no level count of its own and takes the number of its entries, here 65536.
TEST(RowSetUp, PlainMatrixOfFfFfIs256Square)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    std::vector<uint16_t> entries(256 * 256);
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint16_t>(i * 7);
    const std::vector<uint8_t> chunk = HtRowWriteMatrixPlain(256, 256, entries);
    ASSERT_EQ(chunk[0], 0xFF);
    ASSERT_EQ(chunk[1], 0xFF);
    rowtest::EnginePtr engine = Created(table);
    ASSERT_EQ(HtRowReadMatrix(*engine, chunk), 0);
    EXPECT_EQ(engine->matrixWidth, 256);
    EXPECT_EQ(engine->matrixHeight, 256);
    EXPECT_EQ(engine->matrixEntries, 65536);
    EXPECT_EQ(engine->matrixLevels, 65536u);
    // Entry 257 is just past the first row of 256, so it would be wrong if the header byte were
    // taken as 255. Its value is 1799.
    EXPECT_EQ(HtRowMatrixEntries(*engine)[257], uint32_t(257 * 7 % 65536));
    EXPECT_EQ(engine->slots[kRowSlotMatrixSpare].size, 1024);
}

// The level count comes from the header and not from the size: 4080 levels for only 8 entries. The
// entry 60000 lies above that count and is still kept unchanged.
TEST(RowSetUp, TaggedMatrixKeepsItsLevelCount)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    const std::vector<uint16_t> entries = {0, 60000, 2, 3, 4, 5, 6, 7};
    rowtest::EnginePtr engine = Created(table);
    ASSERT_EQ(HtRowReadMatrix(*engine, HtRowWriteMatrixTagged(4080, 4, 2, entries)), 0);
    EXPECT_EQ(engine->matrixWidth, 4);
    EXPECT_EQ(engine->matrixHeight, 2);
    EXPECT_EQ(engine->matrixLevels, 4080u);
    EXPECT_EQ(HtRowMatrixEntries(*engine)[1], 60000u);
}

// Lengths are checked to the byte. One chunk lacks a single byte and another a whole entry, and
// {16, 16, 0} ends in the middle of its first entry. The 3 x 2 chunk has all six entries, so only
// its width can be the reason.
TEST(RowSetUp, MalformedMatricesAnswer768)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    const std::vector<uint16_t> six(6, 1);
    std::vector<uint8_t> truncated = HtRowWriteMatrixPlain(16, 16, rowtest::Bayer16());
    truncated.pop_back();
    std::vector<uint8_t> taggedShort = HtRowWriteMatrixTagged(256, 16, 16, rowtest::Bayer16());
    taggedShort.resize(taggedShort.size() - 2);
    // In the last chunk, 0x80000000 x 2 is 2^32. A product kept in 32 bits would wrap to 0 and
    // seem to fit the chunk.
    const std::vector<std::vector<uint8_t>> chunks = {
        {},
        {16, 16, 0},
        truncated,
        HtRowWriteMatrixPlain(3, 2, six),  // width not a power of two
        HtRowWriteMatrixPlain(0, 2, {}),   // no width
        HtRowWriteMatrixPlain(2, 0, {}),   // no height
        taggedShort,
        HtRowWriteMatrixTagged(256, 0x80000000u, 2, six),  // entries far beyond the chunk
    };
    for (size_t i = 0; i < chunks.size(); ++i) {
        rowtest::EnginePtr engine = Created(table);
        EXPECT_EQ(HtRowReadMatrix(*engine, chunks[i]), 768) << "chunk " << i;
    }
}

// Five lines are refused with 255, and the same engine then accepts two, so a refused call leaves
// it usable.
TEST(RowSetUp, LineBuffersShareOneBlockWhenSmall)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    rowtest::EnginePtr engine = Created(table);
    EXPECT_EQ(HtRowAllocLineBuffers(*engine, 5, 100), 255);
    ASSERT_EQ(HtRowAllocLineBuffers(*engine, 2, 100), 0);
    const BufferSlot* s = engine->slots;
    // In the shared case slot 3 holds the block and slot 4 only points into it, which its null raw
    // shows. The second line starts (100 + 80) x 4 = 720 bytes further on, so each line has 80
    // spare entries of four bytes.
    ASSERT_NE(s[3].raw, nullptr);
    EXPECT_EQ(s[4].raw, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(s[4].data) - static_cast<uint8_t*>(s[3].data), (100 + 80) * 4);

    // With 10000 entries per line each slot gets a block of its own, so code that releases the
    // lines must handle both arrangements.
    rowtest::EnginePtr wide = Created(table);
    ASSERT_EQ(HtRowAllocLineBuffers(*wide, 2, 10000), 0);
    EXPECT_NE(wide->slots[3].raw, nullptr);
    EXPECT_NE(wide->slots[4].raw, nullptr);
}

// Each step consumes the chunk requested before it and answers the id of the next: id list,
// matrix, dot table. A request of -1 means that nothing more is wanted, and a further step is an
// error even with a chunk that was good before.
TEST(RowSetUp, StepsRequestIdsInOrderAndAFourthStepAnswers768)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    EngineParams p = GreyParams(2, 720, 720);
    RowDiffusionEngine* raw = nullptr;
    int32_t request = 0;
    ASSERT_EQ(
        HtRowCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0, &request, &raw),
        0);
    rowtest::EnginePtr engine(raw);
    ASSERT_EQ(HtRowInitStep(raw, rowtest::IdList(), &request), 0);
    EXPECT_EQ(request, 701);
    ASSERT_EQ(HtRowInitStep(raw, rowtest::Matrix16(), &request), 0);
    EXPECT_EQ(request, rowtest::kDotTableId);
    ASSERT_EQ(HtRowInitStep(raw, rowtest::LinearFirstColumn(), &request), 0);
    EXPECT_EQ(request, -1);
    EXPECT_EQ(HtRowInitStep(raw, rowtest::LinearFirstColumn(), &request), 768);
}

// The id list step still succeeds at 600 x 600. The refusal comes with the matrix step, for want
// of a row curve at that resolution.
TEST(RowSetUp, UnsupportedRowCurveResolutionAnswers768)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    rowtest::EnginePtr engine = Created(table, GreyParams(1, 600, 600));
    int32_t request = 0;
    ASSERT_EQ(HtRowInitStep(engine.get(), rowtest::IdList(), &request), 0);
    EXPECT_EQ(HtRowInitStep(engine.get(), rowtest::Matrix16(), &request), 768);
}

struct ScreenIdCase {
    const char* name;
    std::vector<uint8_t> record;
    int expected;
    int32_t request;
};

// An interior id of -1 makes the engine turn to the record. Each refused record differs from the
// accepted one in one place: bytes 4 and 5, the last four bytes, or the length.
TEST(RowSetUp, DotTableRequestFromTheScreenIdRecord)
{
    const std::vector<ScreenIdCase> cases = {
        {"version1", {4, 0, 0, 0, 1, 0, 0x36, 0x03, 0xFB, 0x69, 0xF7, 0xDC}, 0, 822},
        {"obsolete", {4, 0, 0, 0, 0xFE, 0xFF, 0x36, 0x03, 0xFB, 0x69, 0xF7, 0xDC}, 768, 0},
        {"noTag", {4, 0, 0, 0, 1, 0, 0x36, 0x03, 0, 0, 0, 0}, 768, 0},
        {"version2", {4, 0, 0, 0, 2, 0, 0x36, 0x03, 0xFB, 0x69, 0xF7, 0xDC}, 768, 0},
        {"short", {4, 0, 0, 0, 1, 0}, 768, 0},
    };
    for (const ScreenIdCase& c : cases) {
        rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
        table.descriptor.interiorDotTableId = -1;
        // A writable copy, since the cases are const. Like the table, it is declared before the
        // engine and so is destroyed after it.
        std::vector<uint8_t> record = c.record;
        table.descriptor.screenIdRecord = record.data();
        table.descriptor.screenIdSize = static_cast<uint32_t>(record.size());
        rowtest::EnginePtr engine = Created(table);
        int32_t request = 0;
        EXPECT_EQ(HtRowNextRequest12(*engine, &request), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(request, c.request) << c.name;
        }
    }
    // Neither an interior id nor a record: nothing to screen with.
    rowtest::GreyTable none = rowtest::MakeGreyTable({0, 255}, {255, 0});
    none.descriptor.interiorDotTableId = -1;
    rowtest::EnginePtr engine = Created(none);
    int32_t request = 0;
    EXPECT_EQ(HtRowNextRequest12(*engine, &request), 768);
}

// The limit applies to the sum: 200 + 58 = 258 exceeds the kept width of 257, while 200 + 57 = 257
// just fits. A negative value answers the same code as a sum that is too large.
TEST(RowBand, ChecksAnswerBeforeAnyRowIsTouched)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    rowtest::EnginePtr engine = rowtest::SetUp(GreyParams(1, 360, 360), table, rowtest::LinearFirstColumn());
    ASSERT_NE(engine, nullptr);
    std::vector<uint8_t> in(300, 0), out(64, 0x5A);
    const uint8_t* inputs[2] = {in.data(), in.data()};
    uint8_t* outputs[2] = {out.data(), out.data()};
    RowDiffusionEngine* e = engine.get();
    // The kept width is one above the caller's 256.
    EXPECT_EQ(HtRowProcess(e, inputs, outputs, 0, 0, 200, 58, 1, 0, 0, 0), 518);
    EXPECT_EQ(HtRowProcess(e, inputs, outputs, 0, 0, 10, -1, 1, 0, 0, 0), 518);
    EXPECT_EQ(HtRowProcess(e, inputs, outputs, 0, 0, 10, 0, 1, 0, 1, 0), 522);
    // The output was filled with 0x5A beforehand, so an unchanged first byte shows that the
    // refused calls wrote nothing there. This must be checked before the accepted call that
    // follows.
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(HtRowProcess(e, inputs, outputs, 0, 0, 200, 57, 1, 0, 0, 0), 0);

    // Two-bit dot mode 2 has no kernel at any ratio.
    e->params.dotBits = 2;
    e->dotMode = 2;
    EXPECT_EQ(HtRowProcess(e, inputs, outputs, 0, 0, 8, 0, 1, 0, 0, 0), 2);
}

// For one bit the mode makes no difference: mode 3 at 720 x 720 gets a kernel, while two bits in
// that mode get none. In two-bit mode 3 the ratio is not enough either, since 2880 x 1440 and 1440
// x 720 are both 2:1 but have different kernels.
TEST(RowBand, KernelChoice)
{
    struct Case {
        int32_t bits, mode, h, v;
        HtRowKernel kernel;
    };
    const Case cases[] = {
        {2, 1, 720, 1440, &HtRowDiffuse2BitMode1_1x2},
        {2, 1, 720, 720, &HtRowDiffuse2BitMode1},
        {2, 1, 1440, 720, &HtRowDiffuse2BitMode1},
        {2, 3, 2880, 1440, &HtRowDiffuse2BitMode3_2880x1440},
        {2, 3, 1440, 720, &HtRowDiffuse2BitMode3_2x1},
        {2, 3, 1440, 360, &HtRowDiffuse2BitMode3_4x1},
        {2, 3, 720, 720, nullptr},
        {2, 2, 1440, 720, nullptr},
        {1, 1, 720, 360, &HtRowDiffuse1Bit2x1},
        {1, 3, 720, 720, &HtRowDiffuse1Bit},
        {1, 1, 2880, 1440, &HtRowDiffuse1Bit2x1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtRowChooseKernel(c.bits, c.mode, c.h, c.v), c.kernel)
            << c.bits << " " << c.mode << " " << c.h << "x" << c.v;
}

TEST(RowDispose, NullAndFailures)
{
    EXPECT_EQ(HtRowDispose(nullptr), 0);
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    EngineParams p = GreyParams();
    // A raw pointer instead of an EnginePtr, because the test calls dispose itself and needs each
    // answer.
    RowDiffusionEngine* engine = nullptr;
    int32_t request = 0;
    ASSERT_EQ(HtRowCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0, &request,
                          &engine),
              0);
    // Without its raw block the engine answers 272 and is left intact. Once the pointer is
    // restored, the second dispose succeeds, so the handle is still valid after that failure.
    const EngBlock raw = engine->raw;
    engine->raw = nullptr;
    EXPECT_EQ(HtRowDispose(engine), 272);
    engine->raw = raw;
    EXPECT_EQ(HtRowDispose(engine), 0);

    // A failed unlock of the engine's own block is answered.
    eng_test_seam::MemoryFaults faults;
    eng_test_seam::ScopedMemoryFaults guard(faults);
    ASSERT_EQ(HtRowCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0, &request,
                          &engine),
              0);
    // Set only after the creation and relative to the calls counted so far, so it is the first
    // unlock during dispose that fails, whatever number of unlocks creation needed.
    faults.failUnlockAt = faults.unlockCalls + 1;
    EXPECT_EQ(HtRowDispose(engine), 259);
}

}  // namespace
