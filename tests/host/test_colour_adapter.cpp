// The colour adapter against a fake colour-matching library: which profiles
// it links and how, the choice among the sixteen run adapters with their
// inversion and low-byte rules, the early stops, the runs the hook leaves
// alone, the white replacement and the tie-break of equal channels.
#include "colour_fixtures.h"
#include "host/colour_adapter.h"
#include "host/icc_header.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace colourfix;
using vbhost::CBackEnd_LogoSync;
using vbhost::ColourMatchingApi;

// The fake library converts CMYK input by adding 1 to each sample and RGB
// input by adding 1 to each of the three and answering 7 for a fourth; its
// three-sample output is the first three of that. It records every call.
struct FakeLibrary {
    // One record per build call. Strings and request are copied, so a test can look at them after
    // the adapter's own buffers are gone.
    struct Build {
        std::string source, media;
        int16_t intent;
        LgoLinkRequest request;
        int32_t options;
    };
    std::vector<Build> builds;
    std::vector<int32_t> callCounts;  // pixels of each conversion call
    // Call numbers start at 0, so -1 matches none of them.
    int failAtCall = -1;              // the conversion call (from 0) that answers 1
    // Any other value than 0 is returned by each build, and no link is made then.
    int32_t buildAnswer = 0;
    // Has to be set to match the media profile the adapter picks, because the fake does not read
    // the profile files.
    bool cmykOut = true;
    int disposed = 0;
    // Link handles: the first build of a CreateLinks is the RGB link.
    std::vector<bool> linkIsRgb;
};

// The library's interface is made of plain functions with no context argument, so they reach the
// test's data through this pointer. SetUp sets it and TearDown clears it; an adapter must be gone
// by then, since disposing of its links uses it. Adapters local to a test body are.
FakeLibrary* fake = nullptr;

// Adds its argument to the options it was given, so the final sum shows what was passed along the
// way.
int32_t FakeSetOptions(int32_t options, int32_t a, int32_t) { return options + a; }

int32_t FakeBuild(int32_t, int32_t, int32_t, const char* paths, const int16_t* intent, int32_t options,
                  const LgoLinkRequest* request, LgoLink* link)
{
    // Paths come in the system's form; compared in this machine's.
    fake->builds.push_back(
        {vbp::NativePath(paths), vbp::NativePath(paths + LGO_PATH_BYTES), *intent, *request, options});
    // The record above is made before this return, so failed builds count too. The link is left
    // unwritten on failure.
    if (fake->buildAnswer != 0) return fake->buildAnswer;
    // A request with c equal to 17 is the RGB link. The handle is the new size of the list, so the
    // first link is 1 and can be told from a null handle; FakeMatch subtracts 1 to find the entry
    // again.
    fake->linkIsRgb.push_back(request->c == 17);
    *link = reinterpret_cast<LgoLink>(fake->linkIsRgb.size());
    return 0;
}

// Pixel layouts and inversion as the library's interface describes them.
int16_t FakeMatch(LgoLink link, int32_t count, const uint8_t* in, uint8_t* out, int32_t inBytes, int32_t outBytes,
                  int32_t flags, int32_t)
{
    // Taken before the call is recorded, so the first conversion is number 0.
    const int call = static_cast<int>(fake->callCounts.size());
    fake->callCounts.push_back(count);
    // A failing call is counted but writes no output, so a test can see whether the pixel kept its
    // old samples.
    if (call == fake->failAtCall) return 1;
    // A null handle gives an index far out of range, and at() throws rather than reading some
    // other link.
    const bool rgb = fake->linkIsRgb.at(reinterpret_cast<std::size_t>(link) - 1);
    const int inN = rgb ? 3 : 4;
    const int outN = fake->cmykOut ? 4 : 3;
    // A step of 0 means that pixels follow each other without a gap: three or four bytes,
    // depending on the samples.
    const int inStep = inBytes != 0 ? inBytes : inN;
    const int outStep = outBytes != 0 ? outBytes : outN;
    // XOR with 0xFF gives 255 minus the value. A sample of 10 read inverted is 245, and adding 1
    // makes 246.
    const uint8_t inMask = flags & LGO_INVERT_IN ? 0xFF : 0;
    const uint8_t outMask = flags & LGO_INVERT_OUT ? 0xFF : 0;
    // A whole pixel is collected before any of it is written, so its input and output may be the
    // same bytes.
    std::array<uint8_t, 4> pixel{};
    for (int32_t i = 0; i < count; ++i) {
        // The sum wraps at eight bits: 255 + 1 gives 0. Output samples beyond the input's own
        // count are 7, which happens for a CMYK output of an RGB link.
        for (int k = 0; k < outN; ++k)
            pixel[k] = k < inN ? static_cast<uint8_t>((in[i * inStep + k] ^ inMask) + 1) : uint8_t{7};
        for (int k = 0; k < outN; ++k) out[i * outStep + k] = pixel[k] ^ outMask;
    }
    return 0;
}

// Counts only; which handle comes in is not checked.
void FakeDispose(LgoLink) { ++fake->disposed; }

// The flag tells the adapter whether one call may convert a whole run in any layout. The rest of
// the table is the same in both modes.
ColourMatchingApi FakeApi(bool wholeRuns)
{
    ColourMatchingApi api;
    api.setOptions = &FakeSetOptions;
    api.profiles2DVL = &FakeBuild;
    api.matchColors = &FakeMatch;
    api.disposeLink = &FakeDispose;
    api.wholeRuns = wholeRuns;
    return api;
}

// Four pixels of four samples, interleaved or planar, 8 or 16 bits; a
// 16-bit sample carries 0xA5 in its high byte, which the adapter ignores.
struct TestRun {
    // Sets the values with which a run converts, conversion kind 3 and flag 255, so a test has to
    // change just the field it is about. Layout 0 is planar, 1 interleaved.
    TestRun(bool planar, bool bits16, int count) : planar_(planar), bits16_(bits16), count_(count)
    {
        const std::size_t bytes = static_cast<std::size_t>(count) * 4 * (bits16 ? 2 : 1);
        data.assign(bytes, 0);
        run.pixelCount = count;
        run.layout = planar ? 0 : 1;
        run.bitsPerSample = bits16 ? 16 : 8;
        run.conversionKind = 3;
        run.convertFlag = 255;
        Point();
    }
    // The planes in run point into data. Copying run would leave them aimed at the other object's
    // buffer, so they are set again after the copy.
    TestRun(const TestRun& other) : TestRun(other.planar_, other.bits16_, other.count_)
    {
        data = other.data;
        run = other.run;
        Point();
    }
    void Point()
    {
        // Four planes of equal size lie one after another in the buffer. An interleaved run sets
        // plane 0 alone and leaves the other three null.
        const std::size_t plane = data.size() / 4;
        for (int k = 0; k < 4; ++k)
            run.planes[k] = planar_ ? data.data() + k * plane : (k == 0 ? data.data() : nullptr);
    }
    // Byte position of sample k of pixel i. In a run of three pixels, sample 2 of pixel 1 is at 2
    // x 3 + 1 = 7 planar and at 1 x 4 + 2 = 6 interleaved; 16 bits double it.
    std::size_t Offset(int i, int k) const
    {
        const std::size_t size = bits16_ ? 2 : 1;
        const std::size_t index =
            planar_ ? static_cast<std::size_t>(k * count_ + i) : static_cast<std::size_t>(i * 4 + k);
        return index * size;
    }
    void Set(int i, std::array<int, 4> v)
    {
        for (int k = 0; k < 4; ++k) {
            data[Offset(i, k)] = static_cast<uint8_t>(v[k]);
            // The low byte comes first, so the value 10 is stored as 0xA50A.
            if (bits16_) data[Offset(i, k) + 1] = 0xA5;
        }
    }
    // The sample values (16-bit samples whole).
    std::array<int, 4> Get(int i) const
    {
        std::array<int, 4> v{};
        // A 16-bit sample comes back with its high byte, so a comparison against a small number
        // also requires that byte to be 0.
        for (int k = 0; k < 4; ++k) v[k] = data[Offset(i, k)] | (bits16_ ? data[Offset(i, k) + 1] << 8 : 0);
        return v;
    }

    bool planar_, bits16_;
    int count_;
    std::vector<uint8_t> data;
    OcaRun run{};
};

class ColourAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to precede Make, since the adapter's constructor already builds links through the
        // fake.
        fake = &library;
        // Each entry pairs a table number and a profile id with a file name: 6000 for CMYK, 6002
        // for RGB, 6001 for the media, 6011 for the media under some ink kinds. The last two names
        // contain a folder and are there to be turned down.
        tables.strings = {{{6000, 1}, "Press.icc"},
                          {{6002, 1}, "Screen.icc"},
                          {{6001, 1}, "Paper.icc"},
                          {{6001, 2}, "Paper3.icc"},
                          {{6003, 1}, "-"},
                          {{6003, 2}, "002"},
                          {{6011, 2}, "Matte.icc"},
                          {{6001, 3}, "../Color/icc/Paper.icc"},
                          {{6002, 2}, "sub/Screen.icc"}};
        // The last argument is the intent in the profile's header. Each differs, so reading back 2
        // for CMYK and 1 for RGB shows that the headers were not mixed up.
        folders.PutProfile("Press.icc", vbhost::kIccSpaceCmyk, 2);
        folders.PutProfile("Screen.icc", vbhost::kIccSpaceRgb, 1);
        folders.PutProfile("Paper.icc", vbhost::kIccSpaceCmyk, 0);
        folders.PutProfile("Paper3.icc", vbhost::kIccSpaceRgb, 0);
        folders.PutProfile("Matte.icc", vbhost::kIccSpaceCmyk, 3);
    }
    void TearDown() override { fake = nullptr; }

    // The constructor builds the links at once, so tables and parameters that should influence
    // them must be set before this call. Later changes count at the next CreateLinks.
    std::unique_ptr<CBackEnd_LogoSync> Make(bool wholeRuns = false)
    {
        return std::make_unique<CBackEnd_LogoSync>(std::make_shared<vbhost::StatusRecords>(), store, tables,
                                                   FakeApi(wholeRuns));
    }

    FakeLibrary library;
    ParamStore store;
    StringTables tables;
    DataFolders folders;
};

// Pixel (10, 20, 30, 40). CMYK link input: the samples; RGB link input:
// 245, 235, 225. Stored: CMYK output as it comes, three-sample output
// inverted with a fourth sample of 0.
TEST_F(ColourAdapterTest, SixteenAdaptersConvertByTheirRules)
{
    // The number follows from the four properties: 1, plus 8 for RGB, 4 for 16 bits, 2 for planar
    // and 1 for three-sample output. RGB, 8 bits, planar with three samples out is 1 + 8 + 2 + 1 =
    // 12.
    struct Case {
        int adapter;
        bool rgb, bits16, planar, cmykOut;
        std::array<int, 4> expected;
    };
    // Adapter 2 turns 10 into 11 and stores it inverted as 244. Adapter 10 reads 10 as 245, gets
    // 246 and stores 9. The 7 of adapter 9 is the fake's fourth sample for RGB input.
    const Case cases[] = {
        {1, false, false, false, true, {11, 21, 31, 41}},  {2, false, false, false, false, {244, 234, 224, 0}},
        {3, false, false, true, true, {11, 21, 31, 41}},   {4, false, false, true, false, {244, 234, 224, 0}},
        {5, false, true, false, true, {11, 21, 31, 41}},   {6, false, true, false, false, {244, 234, 224, 0}},
        {7, false, true, true, true, {11, 21, 31, 41}},    {8, false, true, true, false, {244, 234, 224, 0}},
        {9, true, false, false, true, {246, 236, 226, 7}}, {10, true, false, false, false, {9, 19, 29, 0}},
        {11, true, false, true, true, {246, 236, 226, 7}}, {12, true, false, true, false, {9, 19, 29, 0}},
        {13, true, true, false, true, {246, 236, 226, 7}}, {14, true, true, false, false, {9, 19, 29, 0}},
        {15, true, true, true, true, {246, 236, 226, 7}},  {16, true, true, true, false, {9, 19, 29, 0}},
    };
    for (const bool wholeRuns : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE("adapter " + std::to_string(c.adapter) + (wholeRuns ? " whole runs" : " per pixel"));
            EXPECT_EQ(vbhost::MatchAdapterNumber(c.rgb, c.bits16, c.planar, c.cmykOut), c.adapter);
            // The media profile's colour space selects the output.
            tables.strings[{6001, 1}] = c.cmykOut ? "Paper.icc" : "Paper3.icc";
            // Assigning to the member keeps its address, so the global pointer stays right while
            // the records of the previous round disappear.
            library = FakeLibrary{};
            library.cmykOut = c.cmykOut;
            auto adapter = Make(wholeRuns);
            ASSERT_EQ(library.builds.size(), 2u);
            TestRun t(c.planar, c.bits16, 3);
            for (int i = 0; i < 3; ++i) t.Set(i, {10, 20, 30, 40});
            // Kind 1 takes the RGB link and kind 0 the CMYK link.
            t.run.colorKind = c.rgb ? 1 : 0;
            library.callCounts.clear();
            ASSERT_EQ(adapter->MatchColors(&t.run, nullptr), 0);
            // Whole samples are compared. In the 16-bit cases this also shows that the high byte,
            // 0xA5 before, is 0 after the conversion.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Get(i), c.expected) << "pixel " << i;
            // Adapters 1 and 2 convert the run in one call; the others one
            // pixel a call unless the library converts whole runs.
            const bool oneCall = c.adapter <= 2 || wholeRuns;
            const std::vector<int32_t> calls = oneCall ? std::vector<int32_t>{3} : std::vector<int32_t>{1, 1, 1};
            EXPECT_EQ(library.callCounts, calls);
        }
}

TEST_F(ColourAdapterTest, OnlyThePlanarEightBitCmykAdaptersStopAtAFailedPixel)
{
    struct Case {
        bool rgb, bits16;
        std::array<int, 4> third;  // the third pixel after the second failed
    };
    const Case cases[] = {
        {false, false, {10, 20, 30, 40}},   // adapter 3 stops
        {false, true, {11, 21, 31, 41}},    // adapter 7 goes on
        {true, false, {246, 236, 226, 7}},  // adapter 11 goes on
    };
    for (const Case& c : cases) {
        library = FakeLibrary{};
        // One call per pixel, so that a failing call concerns a single pixel.
        auto adapter = Make(false);
        TestRun t(true, c.bits16, 3);
        for (int i = 0; i < 3; ++i) t.Set(i, {10, 20, 30, 40});
        const auto untouched = t.Get(1);
        // Kinds 4 and 2 take the RGB and the CMYK link as kinds 1 and 0 do.
        t.run.colorKind = c.rgb ? 4 : 2;
        library.callCounts.clear();
        // Call 1 is the second pixel.
        library.failAtCall = 1;
        // The failure is not reported: the answer is 0 whether the adapter stopped or went on.
        EXPECT_EQ(adapter->MatchColors(&t.run, nullptr), 0);
        // The failed pixel keeps all its bytes, including the 0xA5 in the high bytes of 16-bit
        // samples.
        EXPECT_EQ(t.Get(1), untouched);
        const auto third = t.Get(2);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(third[k] & 0xFF, c.third[k]) << "rgb " << c.rgb << " bits16 " << c.bits16;
        // Adapter 3 makes two calls and leaves the third pixel as it was; adapters 7 and 11 make
        // all three.
        EXPECT_EQ(library.callCounts.size(), c.rgb || c.bits16 ? 3u : 2u);
    }
}

TEST_F(ColourAdapterTest, MatchColorsRefusesWhatItCannotConvert)
{
    auto adapter = Make();
    struct Case {
        const char* what;
        int32_t colorKind, conversionKind, bits;
    };
    const Case cases[] = {
        {"conversion kind 2", 1, 2, 8}, {"colour kind 3", 3, 3, 8}, {"colour kind 8", 8, 3, 8},
        {"12 bits", 1, 3, 12},          {"32 bits", 0, 3, 32},
    };
    for (const Case& c : cases) {
        // The buffer has just four bytes, so a run that claims 32 bits per sample must be refused
        // before a sample is read.
        TestRun t(false, false, 1);
        t.Set(0, {10, 20, 30, 40});
        t.run.colorKind = c.colorKind;
        t.run.conversionKind = c.conversionKind;
        t.run.bitsPerSample = c.bits;
        EXPECT_EQ(adapter->MatchColors(&t.run, nullptr), -1) << c.what;
        EXPECT_EQ(t.Get(0), (std::array<int, 4>{10, 20, 30, 40})) << c.what;
    }
}

TEST_F(ColourAdapterTest, LinksAreBuiltFromTheProfilesOfTheSignature)
{
    store.params[JobParam::IntentOption] = 0x10002;  // the RGB link takes the low 16 bits
    auto adapter = Make();
    ASSERT_EQ(library.builds.size(), 2u);
    // Profiles are expected in the printer folder first of all, as none has been put in the user
    // folder here.
    const std::string icc = (folders.printer() / "Color/icc/").string();
    // RGB link first, then CMYK, both to the media profile.
    EXPECT_EQ(library.builds[0].source, icc + "Screen.icc");
    EXPECT_EQ(library.builds[0].media, icc + "Paper.icc");
    EXPECT_EQ(library.builds[0].intent, 2);
    EXPECT_EQ(library.builds[0].request.c, 17);
    EXPECT_EQ(library.builds[1].source, icc + "Press.icc");
    // The intent option, 2 in its low half, applies to the RGB link; the CMYK link is built with
    // 4.
    EXPECT_EQ(library.builds[1].intent, 4);
    EXPECT_EQ(library.builds[1].request.c, 8);
    for (const auto& b : library.builds) {
        EXPECT_EQ(b.request.a, 3);
        EXPECT_EQ(b.request.b, 2);
        EXPECT_EQ(b.request.one, 1);
        // The fake adds up, so the options must reach the build as 0 + 2 + 2 = 4.
        EXPECT_EQ(b.options, FakeSetOptions(FakeSetOptions(0, 2, 0), 2, 0));
    }
    // The headers: RGB, CMYK and media values as the files state them.
    EXPECT_EQ(static_cast<uint32_t>(adapter->links().rgb.colourSpace), vbhost::kIccSpaceRgb);
    // These values come from the header inside each file, not from the request: Screen.icc was
    // written with 1 and Press.icc with 2.
    EXPECT_EQ(adapter->links().rgb.intent, 1);
    EXPECT_EQ(static_cast<uint32_t>(adapter->links().cmyk.colourSpace), vbhost::kIccSpaceCmyk);
    EXPECT_EQ(adapter->links().cmyk.intent, 2);
    EXPECT_EQ(static_cast<uint32_t>(adapter->links().media.connectionSpace), vbhost::kIccSpaceLab);

    // With ColorMatchFlag the request asks 1, 1; rebuilding disposes the old links.
    store.params[JobParam::ColorMatchFlag] = 1;
    // Cleared so that index 0 is again the RGB link of the rebuild and not that of the
    // constructor.
    library.builds.clear();
    EXPECT_EQ(adapter->CreateLinks(1, 1, 1, nullptr), 0);
    EXPECT_EQ(library.disposed, 2);
    ASSERT_EQ(library.builds.size(), 2u);
    EXPECT_EQ(library.builds[0].request.a, 1);
    EXPECT_EQ(library.builds[0].request.b, 1);
    adapter.reset();
    // The destructor disposes of the two links of the rebuild, which brings the count from 2 to 4.
    EXPECT_EQ(library.disposed, 4);
}

TEST_F(ColourAdapterTest, CreateLinksAnswers)
{
    auto adapter = Make();
    // The three ids stand in the order of the CreateLinks arguments. The last column counts build
    // calls, including those that failed.
    struct Case {
        const char* what;
        int cmyk, rgb, media, inkKind;
        int32_t buildAnswer;
        int expected;
        std::size_t builds;
    };
    // Without a usable media profile the answer is -5102 and no build is tried, since both links
    // lead to that profile. A source profile that is missing or turned down just loses its own
    // link. When builds fail, the answer of the last one tried is returned.
    const Case cases[] = {
        {"both links", 1, 1, 1, 0, 0, 0, 2},
        {"media id 0", 1, 1, 0, 0, 0, -5102, 0},
        {"media name not in the table", 1, 1, 9, 0, 0, -5102, 0},
        {"media profile file missing", 1, 1, 2, 0, 0, -5102, 0},  // Paper3.icc removed below
        {"ink kind 1, media without profile", 1, 1, 1, 1, 0, -5102, 0},
        {"ink kind 11, media through 6011", 1, 1, 2, 11, 0, 0, 2},
        {"media name leaving its folder", 1, 1, 3, 0, 0, -5102, 0},
        {"RGB name with a folder: skipped", 1, 2, 1, 0, 0, 0, 1},
        {"no RGB, no CMYK profile", 0, 0, 1, 0, 0, 0, 0},
        {"library error: the CMYK link's answer is final", 1, 1, 1, 0, 33, 33, 2},
        {"library error of the RGB link alone", 0, 1, 1, 0, 33, 33, 1},
        {"CMYK profile named but missing: the RGB answer stands", 5, 1, 1, 0, 33, 33, 1},
        {"media header states more bytes than the file", 1, 1, 2, 0, 0, -5102, 0},
    };
    // All cases use one adapter, so each round sets the ink kind, the library's answer and
    // Paper3.icc anew.
    for (const Case& c : cases) {
        const std::string what = c.what;
        // The set-up is chosen by the text of the case, so a reworded entry in the table needs the
        // same change here.
        if (what == "media profile file missing") {
            std::filesystem::remove(folders.printer() / "Color/icc/Paper3.icc");
        } else if (what == "media header states more bytes than the file") {
            // The header claims 4096 bytes, but the file consists of the header alone.
            const auto head = vbhost::WriteIccHeader({vbhost::kIccSpaceRgb, vbhost::kIccSpaceLab, 0}, 4096);
            folders.Put(folders.printer(), "Color/icc/Paper3.icc", {head.begin(), head.end()});
        } else {
            folders.PutProfile("Paper3.icc", vbhost::kIccSpaceRgb);
        }
        // Here the name is found in the table but no such file exists, which is different from an
        // id without an entry.
        tables.strings[{6000, 5}] = "Gone.icc";
        store.params[JobParam::InkKind] = c.inkKind;
        library.builds.clear();
        library.buildAnswer = c.buildAnswer;
        EXPECT_EQ(adapter->CreateLinks(c.cmyk, c.rgb, c.media, nullptr), c.expected) << c.what;
        EXPECT_EQ(library.builds.size(), c.builds) << c.what;
    }
}

TEST_F(ColourAdapterTest, ALutBesideTheProfileSkipsItsLinkUnderColorMatchFlag)
{
    // Has to exist before Make, because the constructor decides about the links.
    folders.Put(folders.printer(), "Color/lut/Screen.lut", {1});
    store.params[JobParam::ColorMatchFlag] = 1;
    auto adapter = Make();
    ASSERT_EQ(library.builds.size(), 1u);
    EXPECT_EQ(library.builds[0].source, (folders.printer() / "Color/icc/Press.icc").string());
    TestRun t(false, false, 2);
    t.run.colorKind = 1;
    // With its link skipped, an RGB run is answered with -1, while the CMYK link below works as
    // usual.
    EXPECT_EQ(adapter->MatchColors(&t.run, nullptr), -1);
    t.run.colorKind = 0;
    EXPECT_EQ(adapter->MatchColors(&t.run, nullptr), 0);

    // Without the flag the LUT does not count; a LUT in the common folder never does.
    store.params[JobParam::ColorMatchFlag] = 0;
    library.builds.clear();
    adapter->CreateLinks(1, 1, 1, nullptr);
    EXPECT_EQ(library.builds.size(), 2u);
    // Removed from the printer folder first, so that the copy in the common folder is the only one
    // the adapter could find.
    std::filesystem::remove(folders.printer() / "Color/lut/Screen.lut");
    folders.Put(folders.common(), "Color/lut/Screen.lut", {1});
    store.params[JobParam::ColorMatchFlag] = 1;
    library.builds.clear();
    adapter->CreateLinks(1, 1, 1, nullptr);
    EXPECT_EQ(library.builds.size(), 2u);
}

TEST_F(ColourAdapterTest, ProfileNamesAndLutNames)
{
    auto adapter = Make();
    struct NameCase {
        // Kind 1 asks for the CMYK profile, 2 for RGB and 3 for the media.
        int kind, id, inkKind;
        int answer;
        const char* name;
    };
    // Id 0 answers -5102 and an id without an entry -1. An answer of 0 does not promise a name:
    // kind 4, and media 1 under ink kind 2, give 0 with an empty one, so a caller has to look at
    // the name as well.
    const NameCase names[] = {
        {1, 1, 0, 0, "Press.icc"}, {2, 1, 0, 0, "Screen.icc"}, {3, 1, 0, 0, "Paper.icc"},
        {3, 1, 2, 0, ""},          {3, 2, 1, 0, "Matte.icc"},  {3, 2, 11, 0, "Matte.icc"},
        {1, 0, 0, -5102, ""},      {1, 7, 0, -1, ""},          {4, 1, 0, 0, ""},
    };
    for (const NameCase& c : names) {
        store.params[JobParam::InkKind] = c.inkKind;
        // A leftover text shows that the name is emptied even when the call fails.
        std::string name = "stale";
        EXPECT_EQ(adapter->GetProfileName(c.kind, c.id, name), c.answer) << c.kind << " " << c.id;
        EXPECT_EQ(name, c.name) << c.kind << " " << c.id;
    }
    struct LutCase {
        const char* name;
        int answer;
        const char* rewritten;
    };
    // The name is rewritten in place, with lut for whatever follows the dot. Without a dot the
    // answer is -1 and the name stays. An answer of 0 means rewritten, but no such file; 1 means
    // that it exists.
    const LutCase luts[] = {{"Screen.icc", 0, "Screen.lut"},
                            {"a.icm", 0, "a.lut"},
                            {"icc", -1, "icc"},
                            {"Screen_icc", -1, "Screen_icc"},
                            {"", -1, ""}};
    for (const LutCase& c : luts) {
        std::string name = c.name;
        EXPECT_EQ(adapter->CheckUseLUT(name), c.answer) << c.name;
        EXPECT_EQ(name, c.rewritten);
    }
    folders.Put(folders.printer(), "Color/lut/a.lut", {1});
    std::string name = "a.icm";
    EXPECT_EQ(adapter->CheckUseLUT(name), 1);

    std::string path;
    // The three answers are -1 for no name, 0 for not found and 1 for found. The path is filled in
    // even when nothing was found, so it must not be taken as proof of a file.
    EXPECT_EQ(adapter->CheckUseProfile(nullptr, path), -1);
    EXPECT_EQ(adapter->CheckUseProfile("Nowhere.icc", path), 0);
    EXPECT_FALSE(path.empty());  // the last place tried
    EXPECT_EQ(adapter->CheckUseProfile("Press.icc", path), 1);
    EXPECT_EQ(vbp::NativePath(path), (folders.printer() / "Color/icc/Press.icc").string());
    // The user folder of the common root comes first.
    folders.PutProfile("Press.icc", vbhost::kIccSpaceCmyk, 0, nullptr);
    const auto commonRoot = folders.common();
    const auto head = vbhost::WriteIccHeader({vbhost::kIccSpaceCmyk, 0, 0}, 128);
    // The printer folder still has its own Press.icc, so the result below shows the order of the
    // search and not just the one place left.
    folders.Put(commonRoot, "Color/icc_/Press.icc", {head.begin(), head.end()});
    EXPECT_EQ(adapter->CheckUseProfile("Press.icc", path), 1);
    EXPECT_EQ(vbp::NativePath(path), (commonRoot / "Color/icc_/Press.icc").string());
}

TEST_F(ColourAdapterTest, AProfileHeaderIsReadOnlyWhenItFitsTheFile)
{
    auto adapter = Make();
    // RGB with intent 3 differs from the CMYK with intent 2 used in the headers to be refused, so
    // a value taken over from one of them would show.
    const auto good = vbhost::WriteIccHeader({vbhost::kIccSpaceRgb, vbhost::kIccSpaceXyz, 3}, 128);
    std::vector<uint8_t> whole(good.begin(), good.end());
    // The header is 128 bytes long, so 100 bytes cut it off.
    std::vector<uint8_t> shortFile(good.begin(), good.begin() + 100);
    const auto tooLarge = vbhost::WriteIccHeader({vbhost::kIccSpaceCmyk, vbhost::kIccSpaceLab, 2}, 4096);
    // States 64 bytes, less than the 128 of the header itself, though the file has them all.
    const auto tooSmall = vbhost::WriteIccHeader({vbhost::kIccSpaceCmyk, vbhost::kIccSpaceLab, 2}, 64);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int kind;
        int answer;
    };
    // The good header must stay first: the checks after each later case compare with the values it
    // leaves behind. A kind other than the three known ones answers 1 and stores nothing.
    const Case cases[] = {
        {"whole header", whole, 1, 0},
        {"shorter than the header", shortFile, 1, -1},
        {"states more bytes than the file has", {tooLarge.begin(), tooLarge.end()}, 1, -1},
        {"states fewer bytes than the header", {tooSmall.begin(), tooSmall.end()}, 1, -1},
        {"another kind", whole, 4, 1},
    };
    for (const Case& c : cases) {
        const auto path = folders.Put(folders.printer(), "h.icc", c.bytes);
        EXPECT_EQ(adapter->ReadProfileHeader(path.string().c_str(), c.kind), c.answer) << c.what;
        // A header that was refused leaves the values of the good one.
        EXPECT_EQ(static_cast<uint32_t>(adapter->links().rgb.colourSpace), vbhost::kIccSpaceRgb) << c.what;
        EXPECT_EQ(adapter->links().rgb.intent, 3) << c.what;
    }
    EXPECT_EQ(adapter->ReadProfileHeader((folders.printer() / "none.icc").string().c_str(), 1), -1);
}

// ---- The hook ------------------------------------------------------------------

struct Slots {
    // Static because the exchange holds plain function pointers, which carry no object. The values
    // therefore outlive a test, and ColourHookTest clears them in SetUp.
    static inline std::array<int32_t, 256> values{};
    static int32_t Set(uint32_t slot, int32_t v)
    {
        // Slot numbers above 255 are answered with -1, so the array is not read or written outside
        // its 256 entries.
        if (slot > 255) return -1;
        values[slot] = v;
        return 0;
    }
    static int32_t Get(uint32_t slot, int32_t* v)
    {
        if (slot > 255) return -1;
        *v = values[slot];
        return 0;
    }
};

class ColourHookTest : public ColourAdapterTest {
protected:
    void SetUp() override
    {
        // Runs first, since the profiles, tables and the fake are needed by every adapter made in
        // these tests.
        ColourAdapterTest::SetUp();
        Slots::values = {};
        exchange.Set = &Slots::Set;
        exchange.Get = &Slots::Get;
    }
    ParamExchange exchange{};
};

TEST_F(ColourHookTest, RunsTheHookLeavesAlone)
{
    // With 1 in slot 2 the hook does not rebuild the links, so the cases below see those of the
    // constructor whatever signature their run has.
    Slots::values[2] = 1;  // links of the start stand
    auto adapter = Make();
    struct Case {
        const char* what;
        int32_t colorKind, conversionKind, flag, layout, count, bits;
        std::array<int, 4> pixel;
        bool converted;
    };
    // The check for the fourth sample applies to a single pixel of kind 0: with 0 or 255 there the
    // pixel is left alone. Two pixels, kind 1 or kind 2 convert in spite of it.
    const Case cases[] = {
        {"conversion kind 0", 0, 0, 255, 1, 2, 8, {10, 20, 30, 40}, false},
        {"conversion kind 2", 1, 2, 255, 1, 2, 8, {10, 20, 30, 40}, false},
        {"no conversion flag", 0, 3, 254, 1, 2, 8, {10, 20, 30, 40}, false},
        {"one CMYK pixel, fourth sample 255", 0, 3, 255, 1, 1, 8, {10, 20, 30, 255}, false},
        {"one CMYK pixel, fourth sample 0", 0, 3, 255, 1, 1, 8, {10, 20, 30, 0}, false},
        {"one CMYK planar pixel, plane 3 at 255", 0, 3, 255, 0, 1, 8, {10, 20, 30, 255}, false},
        {"one CMYK pixel, fourth sample 40", 0, 3, 255, 1, 1, 8, {10, 20, 30, 40}, true},
        {"two CMYK pixels, fourth sample 255", 0, 3, 255, 1, 2, 8, {10, 20, 30, 255}, true},
        {"one RGB pixel, fourth sample 255", 1, 3, 255, 1, 1, 8, {10, 20, 30, 255}, true},
        {"colour kind 2 is not checked", 2, 3, 255, 1, 1, 8, {10, 20, 30, 255}, true},
        // The check reads byte 3: of a 16-bit pixel that is the high byte of
        // the second sample (0xA5 here, so the pixel converts) ...
        {"one 16-bit CMYK pixel", 0, 3, 255, 1, 1, 16, {10, 20, 30, 255}, true},
    };
    for (const Case& c : cases) {
        TestRun t(c.layout == 0, c.bits == 16, c.count);
        for (int i = 0; i < c.count; ++i) t.Set(i, c.pixel);
        t.run.colorKind = c.colorKind;
        t.run.conversionKind = c.conversionKind;
        t.run.convertFlag = c.flag;
        const auto before = t.data;
        adapter->Adjust(&t.run, &exchange);
        // The fake adds 1 to samples, so a conversion changes the data; unchanged bytes mean that
        // none took place.
        EXPECT_EQ(t.data != before, c.converted) << c.what;
    }
    // ... and a 16-bit pixel whose second sample has 0 in its high byte is
    // left alone, whatever its fourth sample.
    TestRun t(false, true, 1);
    t.Set(0, {10, 20, 30, 40});
    // Set had put 0xA5 there. With 0 in its place the pixel is left alone, although its fourth
    // sample is 40.
    t.data[3] = 0;
    t.run.colorKind = 0;
    const auto before = t.data;
    adapter->Adjust(&t.run, &exchange);
    EXPECT_EQ(t.data, before);
}

TEST_F(ColourHookTest, TheFirstRunOfAJobRebuildsTheLinksForItsSignature)
{
    // Slot 2 is 0 after SetUp, which marks the links as not yet made for this job.
    auto adapter = Make();
    // Drops the two builds of the constructor, so that the count below is that of the hook.
    library.builds.clear();
    library.cmykOut = false;  // media 2 is an RGB profile
    TestRun t(false, false, 2);
    t.run.colorKind = 0;
    // One byte for each id, CMYK lowest: 1 + 256 + 2 x 65536 = 0x20101.
    t.run.signature = 1 | (1 << 8) | (2 << 16);  // CMYK 1, RGB 1, media 2
    adapter->Adjust(&t.run, &exchange);
    EXPECT_EQ(Slots::values[2], 1);
    ASSERT_EQ(library.builds.size(), 2u);
    EXPECT_EQ(library.builds[0].media, (folders.printer() / "Color/icc/Paper3.icc").string());
    adapter->Adjust(&t.run, &exchange);
    EXPECT_EQ(library.builds.size(), 2u);  // slot 2 holds 1: no rebuild

    // A job whose media has no profile: nothing converts, white is still replaced.
    Slots::values[2] = 0;
    // Media 9 has no entry in the table, so the rebuild that follows from the cleared slot cannot
    // find a profile.
    t.run.signature = 1 | (1 << 8) | (9 << 16);
    t.Set(0, {10, 20, 30, 40});
    const auto before = t.data;
    adapter->Adjust(&t.run, &exchange);
    EXPECT_EQ(adapter->linkStatus(), -5102);
    // Unlike a failed MatchColors, this is visible to the caller just through linkStatus and the
    // unchanged samples.
    EXPECT_EQ(t.data, before);
    store.params[JobParam::ColorMatchFlag] = 1;
    TestRun white(false, false, 1);
    white.Set(0, {255, 255, 255, 17});
    white.run.colorKind = 1;
    adapter->Adjust(&white.run, &exchange);
    // The replacement needs no link. The old fourth sample, 17, does not matter and becomes 255.
    EXPECT_EQ(white.Get(0), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(ColourHookTest, PureWhiteIsReplacedUnderColorMatchFlagAndNotConverted)
{
    store.params[JobParam::ColorMatchFlag] = 1;
    Slots::values[2] = 1;  // links of the start stand
    auto adapter = Make();
    struct Case {
        const char* what;
        int32_t colorKind, count, bits;
        bool planar;
        std::array<int, 4> pixel, expected;
    };
    // A replaced pixel is exactly 0, 0, 0, 255, which no conversion by the fake gives. A converted
    // white becomes 1, 1, 1, 7, because 255 is read inverted as 0 and then raised by 1; 254
    // becomes 2 in the same way.
    const Case cases[] = {
        {"RGB white", 1, 1, 8, false, {255, 255, 255, 9}, {0, 0, 0, 255}},
        {"kind 5 white, planar", 5, 1, 8, true, {255, 255, 255, 9}, {0, 0, 0, 255}},
        {"16-bit value 255", 1, 1, 16, false, {255, 255, 255, 9}, {0, 0, 0, 255}},
        // Converted: the RGB link gets 0, 0, 0, the fake answers 1, 1, 1, 7.
        {"kind 4 white converts", 4, 1, 8, false, {255, 255, 255, 9}, {1, 1, 1, 7}},
        {"not white converts", 1, 1, 8, false, {255, 254, 255, 9}, {1, 2, 1, 7}},
        {"two pixels convert", 1, 2, 8, false, {255, 255, 255, 9}, {1, 1, 1, 7}},
    };
    for (const Case& c : cases) {
        TestRun t(c.planar, c.bits == 16, c.count);
        for (int i = 0; i < c.count; ++i) t.Set(i, c.pixel);
        // Set leaves 0xA5 in the high bytes, which would make the samples something other than
        // 255. The first three are rewritten; the fourth keeps its high byte, as it does not count
        // towards white.
        if (c.bits == 16) t.data[0] = 0xFF, t.data[1] = 0;  // the first sample is the value 255
        if (c.bits == 16) t.data[2] = 0xFF, t.data[3] = 0, t.data[4] = 0xFF, t.data[5] = 0;
        t.run.colorKind = c.colorKind;
        adapter->Adjust(&t.run, &exchange);
        EXPECT_EQ(t.Get(0), c.expected) << c.what;
    }
    // A 16-bit sample with 255 in its low byte only is not white.
    TestRun t(false, true, 1);
    // Here the high bytes stay, so the samples are 0xA5FF. The answer 0 says that nothing was
    // replaced.
    t.Set(0, {255, 255, 255, 9});
    t.run.colorKind = 1;
    EXPECT_EQ(vbhost::ReplacePureWhite(&t.run), 0);
}

TEST_F(ColourHookTest, EqualThirdAndFourthSamplesAreSplitAfterConversion)
{
    struct Case {
        std::array<int, 4> pixel, expected;
        int32_t noTieBreak, bits;
    };
    // When the third and fourth samples are equal, the third goes down by one: 30, 30 becomes 29,
    // 30. A pair of zeros stays, as there is no lower value. Setting noTieBreak turns the rule
    // off, and a depth of 12 bits is left alone.
    const Case cases[] = {
        {{10, 20, 30, 30}, {10, 20, 29, 30}, 0, 8}, {{10, 20, 0, 0}, {10, 20, 0, 0}, 0, 8},
        {{10, 20, 30, 31}, {10, 20, 30, 31}, 0, 8}, {{10, 20, 30, 30}, {10, 20, 30, 30}, 1, 8},
        {{1, 1, 1, 1}, {1, 1, 0, 1}, 0, 8},         {{10, 20, 30, 30}, {10, 20, 30, 30}, 0, 12},
    };
    for (const bool planar : {false, true})
        for (const Case& c : cases) {
            // Two pixels are filled and the second is checked, which shows that the rule runs over
            // the whole run in both layouts.
            TestRun t(planar, false, 2);
            t.Set(0, c.pixel);
            t.Set(1, c.pixel);
            t.run.noTieBreak = c.noTieBreak;
            t.run.bitsPerSample = c.bits;
            vbhost::SplitEqualChannels(&t.run);
            EXPECT_EQ(t.Get(1), c.expected) << c.pixel[2] << " " << c.pixel[3] << " planar " << planar;
        }
    // 16 bits: whole sample values are compared.
    TestRun t(false, true, 1);
    t.Set(0, {10, 20, 30, 30});
    vbhost::SplitEqualChannels(&t.run);
    // Both samples are 0xA51E, so they are equal as whole values. The third becomes 0xA51D and
    // keeps its high byte, unlike after a conversion.
    EXPECT_EQ(t.Get(0)[2], 0xA500 | 29);

    // Through the hook, after the conversion: CMYK (9, 19, 29, 30) converts
    // to (10, 20, 30, 31) and stays; (9, 19, 29, 29) to (10, 20, 30, 30) and
    // then (10, 20, 29, 30).
    Slots::values[2] = 1;
    auto adapter = Make();
    // Two pixels, so that the check for a single CMYK pixel does not come into play.
    TestRun run(false, false, 2);
    run.Set(0, {9, 19, 29, 30});
    run.Set(1, {9, 19, 29, 29});
    run.run.colorKind = 0;
    adapter->Adjust(&run.run, &exchange);
    EXPECT_EQ(run.Get(0), (std::array<int, 4>{10, 20, 30, 31}));
    // The order shows here: before the conversion the samples are 29 and 29, and splitting them at
    // that point would have given 28 and 29, converted to 29 and 30 as well; the first pixel,
    // unequal throughout, is the one that must stay whole.
    EXPECT_EQ(run.Get(1), (std::array<int, 4>{10, 20, 29, 30}));
}

}  // namespace
