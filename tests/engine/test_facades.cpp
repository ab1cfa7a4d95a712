/*
 * Checks the colour and halftone facades against fake engines that write what they receive into
 * one shared log. A create call picks an engine's function table, makes a handle and passes on the
 * engine's first request; feed, band, gains and dispose calls then go through that handle. The
 * colour handle also holds the interface from which the halftone side takes its converter.
 * Injected memory failures show which status wins and what stays allocated. The log is global, so
 * tests that loop over cases reset or clear it between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/colour_facade.h"
#include "engine/engine_status.h"
#include "engine/halftone_facade.h"
#include "engine/packed_chunk.h"

namespace {

using eng_test_seam::MemoryFaults;
using eng_test_seam::ScopedMemoryFaults;

// What the fake engines saw; reset by every test.
struct FakeLog {
    std::vector<std::string> calls;
    // The three statuses below are what the fakes answer. A test sets them before the call that
    // should fail.
    int createStatus = 0;
    int initStatus = 0;
    int disposeStatus = 0;
    std::int32_t firstRequest = 0;
    HtConverterPair converters{};
    // A copy, because the feed calls release the unpacked buffer before they return.
    std::vector<std::uint8_t> lastChunk;
    const std::uint8_t* lastChunkAddress = nullptr;
    // The eight numbers of a band call in argument order, followed by a 0.
    std::int32_t band[9] = {};
    float gains[4] = {};
};
FakeLog g_log;
int g_engine = 0;  // the fake engines' one object
int g_converter = 0;

// The name is a template argument, so every engine gets its own functions and table, and the log
// can tell which one was called.
template <const char* Name>
struct FakeHt {
    static int Create(const EngineParams*, HtConverterPair converters, std::int32_t, std::int32_t* first, void** engine)
    {
        g_log.calls.push_back(std::string(Name) + ".create");
        g_log.converters = converters;
        // The call is logged before it is refused, and a refusal leaves both outputs unwritten, so
        // the facade cannot rely on them after an error.
        if (g_log.createStatus != 0) return g_log.createStatus;
        *first = g_log.firstRequest;
        *engine = &g_engine;
        return 0;
    }
    static int Init(void* engine, std::span<const std::uint8_t> chunk, std::int32_t* next)
    {
        g_log.calls.push_back(std::string(Name) + ".init");
        EXPECT_EQ(engine, &g_engine);
        g_log.lastChunk.assign(chunk.begin(), chunk.end());
        g_log.lastChunkAddress = chunk.data();
        *next = -1;
        // The next request is already set to -1 at this point, even when the step answers a
        // failure.
        return g_log.initStatus;
    }
    static int Band(void* engine, const std::uint8_t* const*, std::uint8_t* const*, std::int32_t stride,
                    std::int32_t phase, std::int32_t width, std::int32_t column, std::int32_t rows, std::int32_t line,
                    std::int32_t r1, std::int32_t r2)
    {
        g_log.calls.push_back(std::string(Name) + ".band");
        EXPECT_EQ(engine, &g_engine);
        const std::int32_t v[] = {stride, phase, width, column, rows, line, r1, r2, 0};
        std::copy(std::begin(v), std::end(v), g_log.band);
        return 0;
    }
    static int Dispose(void*)
    {
        g_log.calls.push_back(std::string(Name) + ".dispose");
        return g_log.disposeStatus;
    }
    static constexpr HtEngineOps kOps{Create, Init, Band, Dispose};
};

template <const char* Name>
struct FakeCc {
    static int Create(const ColorParams*, const EngineParams*, std::int32_t, std::int32_t* first, void** engine)
    {
        g_log.calls.push_back(std::string(Name) + ".create");
        if (g_log.createStatus != 0) return g_log.createStatus;
        *first = g_log.firstRequest;
        *engine = &g_engine;
        return 0;
    }
    static int Init(void*, std::span<const std::uint8_t> chunk, std::int32_t* next)
    {
        g_log.calls.push_back(std::string(Name) + ".init");
        g_log.lastChunk.assign(chunk.begin(), chunk.end());
        *next = -1;
        return g_log.initStatus;
    }
    // The address of g_converter serves as a marker that can be followed from the colour interface
    // to the halftone engine.
    static void* Converter(void*) { return &g_converter; }
    // Takes the converter and not the engine, and the check below fails if the facade mixes them
    // up.
    static int Gains(void* converter, float a, float b, float c, float d)
    {
        g_log.calls.push_back(std::string(Name) + ".gains");
        EXPECT_EQ(converter, &g_converter);
        g_log.gains[0] = a, g_log.gains[1] = b, g_log.gains[2] = c, g_log.gains[3] = d;
        return 0;
    }
    static int Dispose(void*)
    {
        g_log.calls.push_back(std::string(Name) + ".dispose");
        return g_log.disposeStatus;
    }
    static constexpr CcEngineOps kOps{Create, Init, Converter, Gains, Dispose};
};

// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kRow[] = "row";
constexpr char kBand[] = "band";
constexpr char kMonoHt[] = "monoHt";
constexpr char kLut[] = "lut";
constexpr char kMonoCc[] = "monoCc";
// The order is row, band, mono, matching the handle kinds 0, 1 and 2.
const HtEngineSet kHtEngines{&FakeHt<kRow>::kOps, &FakeHt<kBand>::kOps, &FakeHt<kMonoHt>::kOps};
const CcEngineSet kCcEngines{&FakeCc<kLut>::kOps, &FakeCc<kMonoCc>::kOps};

class Facades : public ::testing::Test {
protected:
    void SetUp() override { g_log = FakeLog{}; }
};

// The colour kind decides first: a mono interface gets the mono engine whatever the ink set.
// Otherwise ink sets 0 and 5 get the row engine, and 1, 3 and 9 the band engine. The pixel layout
// varies between the cases without changing the choice.
TEST_F(Facades, HtCreateChoosesTheEngineKind)
{
    // Only the addresses of c1 and c2 matter; they stand in for two converters.
    int c1 = 0;
    int c2 = 0;
    const ColorInterface lut{kColorKindLut, &c1, nullptr};
    const ColorInterface mono{kColorKindMono, &c1, nullptr};
    const ColorInterface second{kColorKindLut, &c2, nullptr};
    struct Case {
        std::int32_t inkSetType;
        std::int32_t pixelLayout;
        const ColorInterface* first;
        const ColorInterface* second;
        const char* expectCall;
        std::int32_t expectKind;
    } cases[] = {
        {0, 0, &lut, nullptr, "row.create", 0},     {5, 4, &lut, nullptr, "row.create", 0},
        {5, 0, &lut, nullptr, "row.create", 0},     {1, 0, &lut, nullptr, "band.create", 1},
        {3, 1, &lut, nullptr, "band.create", 1},    {9, 4, &lut, &second, "band.create", 1},
        {0, 0, &mono, nullptr, "monoHt.create", 2}, {1, 4, &mono, nullptr, "monoHt.create", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inkSetType) + " " + c.expectCall);
        g_log = FakeLog{};
        g_log.firstRequest = 701;
        EngineParams params{};
        params.inkSetType = c.inkSetType;
        params.pixelLayout = c.pixelLayout;
        const ColorInterfaceList list{c.first, c.second};
        std::int32_t first = 0;
        HtHandle* handle = nullptr;
        ASSERT_EQ(HtCreate(kHtEngines, &params, &list, 0, &first, &handle), 0);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(g_log.calls, std::vector<std::string>{c.expectCall});
        EXPECT_EQ(handle->kind, c.expectKind);
        EXPECT_EQ(first, 701);
        EXPECT_EQ(g_log.converters.first, &c1);
        // The second interface is optional, and without it the engine receives a null converter.
        EXPECT_EQ(g_log.converters.second, c.second != nullptr ? &c2 : nullptr);
        EXPECT_EQ(HtDispose(handle), 0);
    }
}

// Of the modes 0 to 8, mode 7 alone selects the mono engine.
TEST_F(Facades, CcCreateChoosesTheColourKind)
{
    for (std::int32_t mode = 0; mode <= 8; ++mode) {
        SCOPED_TRACE(mode);
        g_log = FakeLog{};
        ColorParams colour{};
        colour.colorMode = mode;
        const EngineParams params{};
        std::int32_t first = -5;
        CcHandle* handle = nullptr;
        ASSERT_EQ(CcCreate(kCcEngines, &colour, &params, 0, &first, &handle), 0);
        const bool mono = mode == 7;
        EXPECT_EQ(g_log.calls, std::vector<std::string>{mono ? "monoCc.create" : "lut.create"});
        EXPECT_EQ(handle->iface.kind, mono ? 1 : 0);
        EXPECT_EQ(CcDispose(handle), 0);
    }
}

// Missing input and a missing engine are refused before the engine is called. The handle's block
// is also allocated and locked before that, so a refusal by the engine must release it again.
TEST_F(Facades, CreateErrorsLeaveNoHandle)
{
    const ColorInterface lut{kColorKindLut, nullptr, nullptr};
    const ColorInterfaceList good{&lut, nullptr};
    // A second interface does not make up for a missing first one.
    const ColorInterfaceList noFirst{nullptr, &lut};
    // Ink set type 1, used for all cases below, calls for the band engine, which is null here.
    const HtEngineSet noBand{&FakeHt<kRow>::kOps, nullptr, nullptr};
    struct Case {
        const char* name;
        const ColorInterfaceList* list;
        const HtEngineSet* engines;
        MemoryFaults faults;
        int engineStatus;
        int expect;
        bool engineCalled;
    } cases[] = {
        {"no interface list", nullptr, &kHtEngines, {}, 0, 512, false},
        {"no first interface", &noFirst, &kHtEngines, {}, 0, 512, false},
        {"engine not available", &good, &noBand, {}, 0, 512, false},
        {"handle allocation", &good, &kHtEngines, {.failAllocAt = 1}, 0, 257, false},
        {"handle lock", &good, &kHtEngines, {.failLockAt = 1}, 0, 258, false},
        {"engine refuses", &good, &kHtEngines, {}, 515, 515, true},
    };
    // Not const, because the seam counts calls and live blocks in the case's own faults.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log = FakeLog{};
        g_log.createStatus = c.engineStatus;
        ScopedMemoryFaults seam(c.faults);
        EngineParams params{};
        params.inkSetType = 1;
        std::int32_t first = 0;
        // A non-null start value shows that the facade clears the handle itself on every failure.
        HtHandle* handle = reinterpret_cast<HtHandle*>(&g_engine);  // must be overwritten
        EXPECT_EQ(HtCreate(*c.engines, &params, c.list, 0, &first, &handle), c.expect);
        EXPECT_EQ(handle, nullptr);
        // Tells a refusal by the facade from one by the engine.
        EXPECT_EQ(!g_log.calls.empty(), c.engineCalled);
        EXPECT_EQ(c.faults.liveBlocks, 0);
    }
    // The colour side the same way.
    for (const int engineStatus : {513, 768}) {
        g_log = FakeLog{};
        g_log.createStatus = engineStatus;
        MemoryFaults faults;
        ScopedMemoryFaults seam(faults);
        const ColorParams colour{};
        const EngineParams params{};
        std::int32_t first = 0;
        CcHandle* handle = reinterpret_cast<CcHandle*>(&g_engine);
        EXPECT_EQ(CcCreate(kCcEngines, &colour, &params, 0, &first, &handle), engineStatus);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(faults.liveBlocks, 0);
    }
}

// The engine is disposed first, and its error is the one reported, yet the handle is still
// unlocked and freed. If the handle's unlock fails, its block is not freed, hence the one block
// left.
TEST_F(Facades, DisposeAnswersTheFirstError)
{
    struct Case {
        const char* name;
        int engineStatus;
        MemoryFaults faults;
        int expect;
        long blocksLeft;
    } cases[] = {
        {"clean", 0, {}, 0, 0},
        {"engine fails", 260, {}, 260, 0},
        {"handle unlock fails", 0, {.failUnlockAt = 1}, 259, 1},
        {"engine failure wins over unlock", 772, {.failUnlockAt = 1}, 772, 1},
        {"handle release fails", 0, {.failFreeAt = 1}, 260, 1},
        {"engine failure wins over release", 259, {.failFreeAt = 1}, 259, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool colour : {false, true}) {
            g_log = FakeLog{};
            ScopedMemoryFaults seam(c.faults);
            std::int32_t first = 0;
            int status = 0;
            if (colour) {
                const ColorParams cp{};
                const EngineParams ep{};
                CcHandle* handle = nullptr;
                ASSERT_EQ(CcCreate(kCcEngines, &cp, &ep, 0, &first, &handle), 0);
                // Set after the create call, so that the status belongs to the dispose step alone.
                g_log.disposeStatus = c.engineStatus;
                status = CcDispose(handle);
            } else {
                const ColorInterface lut{kColorKindLut, nullptr, nullptr};
                const ColorInterfaceList list{&lut, nullptr};
                EngineParams ep{};
                ep.inkSetType = 1;
                HtHandle* handle = nullptr;
                ASSERT_EQ(HtCreate(kHtEngines, &ep, &list, 0, &first, &handle), 0);
                g_log.disposeStatus = c.engineStatus;
                status = HtDispose(handle);
            }
            EXPECT_EQ(status, c.expect) << (colour ? "colour" : "halftone");
            EXPECT_EQ(c.faults.liveBlocks, c.blocksLeft);
            // Keeps the four failure settings and zeroes the counters, so the halftone and colour
            // passes both start counting from 1. Assigning in place keeps the object that the seam
            // refers to.
            c.faults =
                MemoryFaults{c.faults.failAllocAt, c.faults.failLockAt, c.faults.failUnlockAt, c.faults.failFreeAt};
        }
    }
}

// Fails each allocation and each lock of a whole colour + halftone set-up in
// turn: every failure is answered as 257 or 258 by the call that met it,
// a failed create leaves no handle, and nothing stays allocated.
TEST_F(Facades, EveryAllocatorFailureIsAnsweredAndLeavesNothing)
{
    // Packed chunks make both feeds go through the unpacker, which adds its own allocations. The
    // chunk is built before the seam is in place.
    const std::vector<std::uint8_t> packed = EngPackChunk(std::vector<std::uint8_t>(500, 'q'));
    for (const bool failLock : {false, true}) {
        // Six allocations make up the sequence: n = 1 is the colour handle, 2 and 3 the unpacker
        // and its output buffer, 4 the halftone handle, 5 and 6 the second unpacking.
        for (int n = 1; n <= 6; ++n) {
            SCOPED_TRACE((failLock ? "lock " : "alloc ") + std::to_string(n));
            g_log = FakeLog{};
            MemoryFaults faults;
            (failLock ? faults.failLockAt : faults.failAllocAt) = n;
            ScopedMemoryFaults seam(faults);
            const int expected = failLock ? 258 : 257;
            const ColorParams cp{};
            EngineParams ep{};
            ep.inkSetType = 1;
            std::int32_t first = 0;
            std::int32_t next = 0;
            std::vector<int> answers;
            CcHandle* cc = nullptr;
            answers.push_back(CcCreate(kCcEngines, &cp, &ep, 0, &first, &cc));
            if (cc != nullptr) {
                // A failed feed does not end the sequence. The handle stays usable, and the calls
                // after it must succeed, which the count of exactly one failure relies on.
                answers.push_back(CcFeedChunk(cc, packed, &next));
                const ColorInterfaceList list{CcGetInterface(cc), nullptr};
                HtHandle* ht = nullptr;
                answers.push_back(HtCreate(kHtEngines, &ep, &list, 0, &first, &ht));
                if (ht != nullptr) {
                    answers.push_back(HtFeedChunk(ht, packed, &next));
                    // The halftone handle goes first, since it was made from an interface that
                    // lives inside the colour handle.
                    answers.push_back(HtDispose(ht));
                } else {
                    EXPECT_EQ(answers.back(), expected);
                }
                answers.push_back(CcDispose(cc));
            } else {
                EXPECT_EQ(answers.back(), expected);
            }
            // Exactly one call met the failure, and it answered the memory status.
            const auto failed = std::count_if(answers.begin(), answers.end(), [](int a) { return a != 0; });
            EXPECT_EQ(failed, 1);
            EXPECT_EQ(std::count(answers.begin(), answers.end(), expected), 1);
            EXPECT_EQ(faults.liveBlocks, 0);
        }
    }
}

// A null handle is answered with 512 before anything is called. The two interface calls differ:
// asking for the interface gives null, and setting gains on a null interface is quietly accepted
// with 0.
TEST_F(Facades, NullHandleAnswers)
{
    const std::uint8_t chunk[] = {1, 2, 3};
    std::int32_t next = 0;
    EXPECT_EQ(HtDispose(nullptr), 512);
    EXPECT_EQ(CcDispose(nullptr), 512);
    EXPECT_EQ(HtInitStep(nullptr, chunk, &next), 512);
    EXPECT_EQ(CcInitStep(nullptr, chunk, &next), 512);
    EXPECT_EQ(HtFeedChunk(nullptr, chunk, &next), 512);
    EXPECT_EQ(CcFeedChunk(nullptr, chunk, &next), 512);
    EXPECT_EQ(HtProcessBand(nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0), 512);
    EXPECT_EQ(CcGetInterface(nullptr), nullptr);
    EXPECT_EQ(CcSetGains(nullptr, 1, 2, 3, 4), 0);
    EXPECT_TRUE(g_log.calls.empty());
}

// Handles built by hand on the stack have no block of their own, so there is nothing to free and
// dispose answers 272. The engine is disposed before that is noticed.
TEST_F(Facades, HandleWithoutItsOwnBlockAnswers272)
{
    // The colour handle finds its engine functions through the interface inside it, while the
    // halftone handle below holds them directly.
    CcHandle colour{&g_engine, nullptr, {kColorKindLut, nullptr, &FakeCc<kLut>::kOps}};
    EXPECT_EQ(CcDispose(&colour), 272);
    HtHandle screen{kHalftoneKindBand, &g_engine, nullptr, &FakeHt<kBand>::kOps};
    EXPECT_EQ(HtDispose(&screen), 272);
    // The engines were disposed all the same.
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"lut.dispose", "band.dispose"}));
}

// Covers both missing inputs and missing places for the outputs. Reusing ht and cc shows that the
// refused calls leave them null.
TEST_F(Facades, MissingParameterRecordsAnswer512)
{
    const ColorInterface lut{kColorKindLut, nullptr, nullptr};
    const ColorInterfaceList list{&lut, nullptr};
    const EngineParams ep{};
    const ColorParams cp{};
    std::int32_t first = 0;
    HtHandle* ht = nullptr;
    CcHandle* cc = nullptr;
    EXPECT_EQ(HtCreate(kHtEngines, nullptr, &list, 0, &first, &ht), 512);
    EXPECT_EQ(HtCreate(kHtEngines, &ep, &list, 0, nullptr, &ht), 512);
    EXPECT_EQ(HtCreate(kHtEngines, &ep, &list, 0, &first, nullptr), 512);
    EXPECT_EQ(CcCreate(kCcEngines, nullptr, &ep, 0, &first, &cc), 512);
    EXPECT_EQ(CcCreate(kCcEngines, &cp, nullptr, 0, &first, &cc), 512);
    EXPECT_EQ(ht, nullptr);
    EXPECT_EQ(cc, nullptr);
    EXPECT_TRUE(g_log.calls.empty());
}

TEST_F(Facades, InterfaceGainsAndBandCallsReachTheEngine)
{
    const ColorParams cp{};
    const EngineParams ep{};
    std::int32_t first = 0;
    CcHandle* colour = nullptr;
    ASSERT_EQ(CcCreate(kCcEngines, &cp, &ep, 0, &first, &colour), 0);
    ColorInterface* iface = CcGetInterface(colour);
    // The interface is a part of the handle, not a copy, so it is valid until CcDispose and no
    // longer.
    ASSERT_EQ(iface, &colour->iface);
    EXPECT_EQ(iface->converter, &g_converter);
    EXPECT_EQ(CcSetGains(iface, 0.8f, 0.9f, 1.0f, 1.1f), 0);
    EXPECT_FLOAT_EQ(g_log.gains[0], 0.8f);
    EXPECT_FLOAT_EQ(g_log.gains[3], 1.1f);

    // A kind-1 interface takes no gains.
    g_log.calls.clear();
    // Its table has a working gains function that would log the call, so an empty log proves that
    // the facade held the call back.
    ColorInterface monoIface{kColorKindMono, &g_converter, &FakeCc<kMonoCc>::kOps};
    EXPECT_EQ(CcSetGains(&monoIface, 5, 5, 5, 5), 0);
    EXPECT_TRUE(g_log.calls.empty());
    EXPECT_FLOAT_EQ(g_log.gains[0], 0.8f);

    const ColorInterfaceList list{iface, nullptr};
    EngineParams band{};
    band.inkSetType = 1;
    HtHandle* ht = nullptr;
    ASSERT_EQ(HtCreate(kHtEngines, &band, &list, 0, &first, &ht), 0);
    EXPECT_EQ(g_log.converters.first, &g_converter);
    std::uint8_t row[4] = {};
    const std::uint8_t* rows[2] = {row, row};
    std::uint8_t* planes[1] = {row};
    // The eight numbers all differ, so two swapped arguments would show in the log.
    EXPECT_EQ(HtProcessBand(ht, rows, planes, 11, 1, 2000, 3, 2, 77, 0, 9), 0);
    const std::int32_t expect[] = {11, 1, 2000, 3, 2, 77, 0, 9};
    EXPECT_TRUE(std::equal(std::begin(expect), std::end(expect), g_log.band));
    EXPECT_EQ(HtDispose(ht), 0);
    EXPECT_EQ(CcDispose(colour), 0);
}

// Feeding a chunk takes three steps: unpack it if it is packed, run the engine's init step,
// release the unpacker. A failed unpack skips the step, and a failed step hides a later release
// error.
TEST_F(Facades, FeedUnpacksBeforeTheInitStep)
{
    const EngineParams ep{};
    const ColorParams cp{};
    std::int32_t first = 0;
    CcHandle* handle = nullptr;
    ASSERT_EQ(CcCreate(kCcEngines, &cp, &ep, 0, &first, &handle), 0);
    const std::vector<std::uint8_t> text(3000, 'x');
    const std::vector<std::uint8_t> packed = EngPackChunk(text);
    std::int32_t next = 0;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> chunk;
        int initStatus;
        int expect;
        bool initCalled;
    } cases[] = {
        {"packed chunk arrives unpacked", packed, 0, 0, true},
        {"plain chunk arrives as it is", text, 0, 0, true},
        {"init failure is answered", packed, 768, 768, true},
        {"unpack failure skips the step", std::vector<std::uint8_t>(packed.begin(), packed.begin() + 14), 0, -200,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.calls.clear();
        g_log.lastChunk.clear();
        g_log.initStatus = c.initStatus;
        EXPECT_EQ(CcFeedChunk(handle, c.chunk, &next), c.expect);
        EXPECT_EQ(!g_log.calls.empty(), c.initCalled);
        if (c.initCalled) {
            // Packed and plain input must look the same to the engine, even when its step then
            // fails.
            EXPECT_EQ(g_log.lastChunk, text);
        }
    }
    EXPECT_EQ(CcDispose(handle), 0);

    // The halftone feed, with the unpacker's release failing after a good step.
    const ColorInterface lut{kColorKindLut, nullptr, nullptr};
    const ColorInterfaceList list{&lut, nullptr};
    HtHandle* ht = nullptr;
    ASSERT_EQ(HtCreate(kHtEngines, &ep, &list, 0, &first, &ht), 0);
    g_log.initStatus = 0;
    {
        MemoryFaults faults;
        faults.failFreeAt = 2;  // output buffer first, then the unpacker
        // Placed after the create call, so the counter sees only the releases made by the feed.
        ScopedMemoryFaults seam(faults);
        EXPECT_EQ(HtFeedChunk(ht, packed, &next), 260);
        // The -1 shows that the step had run and delivered its next request before the release
        // failed.
        EXPECT_EQ(next, -1);
    }
    {
        MemoryFaults faults;
        faults.failFreeAt = 2;
        ScopedMemoryFaults seam(faults);
        g_log.initStatus = 994;
        // Both errors occur here: the step answers 994, and the second release would answer 260.
        EXPECT_EQ(HtFeedChunk(ht, packed, &next), 994);  // the step's failure wins
    }
    EXPECT_EQ(HtDispose(ht), 0);
}

}  // namespace
