// The weave wrapper: the engine's create arguments from the page and media,
// the weave flag file, line hand-over, the page drain and the job end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "host/weave_wrapper.h"
#include "weave/weave_file_set.h"

namespace {

using vbhost::CBackEnd_Weave;
using vbhost::WeaveJobInputs;

// Stands in for the job's data sources: a test sets the public fields before StartJob to choose
// what is found and what is missing.
class FakeSources final : public vbhost::WeaveSources {
public:
    WeaveJobInputs inputs;
    bool haveInputs = true;
    std::map<int, std::vector<uint8_t>> weaveFiles;
    std::vector<uint8_t> sqw{1};
    bool haveSqw = true;

    bool GatherJobInputs(WeaveJobInputs& out) override
    {
        // The record is filled in even when the answer is false, so a failing case depends on the
        // return value alone.
        out = inputs;
        return haveInputs;
    }
    LoadedFile LoadByType(unsigned type, int number) override
    {
        const std::vector<uint8_t>* bytes = nullptr;
        if (type == kPathWeaveFlag && haveSqw) bytes = &sqw;
        if (type == kPathWeaveParams) {
            const auto it = weaveFiles.find(number);
            if (it != weaveFiles.end()) bytes = &it->second;
        }
        // An unknown type, a number not in the map or a switched-off flag file gives an empty
        // LoadedFile, which stands for a file that is not there.
        if (!bytes) return {};
        LoadedFile file;
        // The block is one byte longer than the contents and starts zeroed, while size keeps the
        // true length.
        file.block.reset(MemAlloc(static_cast<int>(bytes->size() + 1), 1));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes->empty()) std::memcpy(file.block.get(), bytes->data(), bytes->size());
        file.size = bytes->size();
        return file;
    }
};

class Sink final : public vbhost::ByteSink {
public:
    std::vector<uint8_t> bytes;
    int WriteData(const uint8_t* data, uint32_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return 0;
    }
};

// Builds a page at 720 x 720 with four planes. h and v multiply the horizontal and vertical
// resolution, and d is the number of bits per dot.
WeaveJobInputs Inputs(int colorModel, int h, int v, int d, int width = 1000, int height = 300)
{
    WeaveJobInputs in;
    in.page.resolutionX = 720;
    in.page.resolutionY = 720;
    in.page.pixelWidth = width;
    in.page.pixelHeight = height;
    in.page.colorModel = colorModel;
    in.media.dotFactorX = static_cast<int16_t>(h);
    in.media.lineFactorY = static_cast<int16_t>(v);
    in.media.bitsPerDot = static_cast<int16_t>(d);
    in.media.weaveMediaType = 0;
    in.planes = 4;
    return in;
}

TEST(WeaveWrapper, CreateArguments)
{
    struct Case {
        const char* name;
        WeaveJobInputs in;
        uint8_t flagByte;
        int inkMode, resX, resY, bytesPerLine, pageLines;
        uint16_t flags;
    };
    // The first case gives 1000 pixels x 2 x 2 bits = 4000 bits, or 500 bytes. In the last, 1001
    // pixels x 2 bits round up to 251 bytes before doubling, hence 502; rounding the 4004 bits
    // once would give 501. Its 300 lines double to 600. Bit 0 of the flags follows the flag byte.
    const std::vector<Case> cases = {
        {"colour, 1440 x 720, two bits", Inputs(3, 2, 1, 2), 0, 1, 1440, 720, 500, 300, 0x20E0},
        {"grey, one bit, flag byte 1", Inputs(0, 1, 1, 1), 1, 0, 720, 720, 125, 300, 0x2061},
        {"double lines", Inputs(2, 2, 2, 2, 1001), 1, 1, 1440, 1440, 502, 600, 0x20E1},
    };
    for (const auto& c : cases) {
        const auto s = vbhost::DeriveWeaveSetup(c.in, c.flagByte);
        EXPECT_EQ(s.inkMode, c.inkMode) << c.name;
        EXPECT_EQ(s.resX, c.resX) << c.name;
        EXPECT_EQ(s.resY, c.resY) << c.name;
        EXPECT_EQ(s.bytesPerLine, c.bytesPerLine) << c.name;
        EXPECT_EQ(s.pageLines, c.pageLines) << c.name;
        EXPECT_EQ(s.flags, c.flags) << c.name;
    }
}

TEST(WeaveWrapper, WeaveFlagByte)
{
    const std::vector<uint8_t> zero{0}, one{1}, two{2};
    // An empty flag file counts as 1, the same as a non-zero byte; of these inputs only a stored 0
    // gives 0.
    EXPECT_EQ(vbhost::WeaveFlagByte({}), 1);
    EXPECT_EQ(vbhost::WeaveFlagByte(zero), 0);
    EXPECT_EQ(vbhost::WeaveFlagByte(one), 1);
    EXPECT_EQ(vbhost::WeaveFlagByte(two), 1);
}

// One job with its sink, sources and line buffers. The sink is declared before the wrapper that
// refers to it, so it is destroyed after it.
struct Job {
    Sink sink;
    FakeSources* sources = nullptr;
    std::unique_ptr<CBackEnd_Weave> weave;
    std::vector<uint8_t> bufferA, bufferB;
    uint8_t* buffers[2] = {};

    explicit Job(const WeaveJobInputs& in)
    {
        auto owned = std::make_unique<FakeSources>();
        // The wrapper takes ownership below; this plain pointer lets a test still change the
        // sources, and it is valid only as long as the wrapper keeps them.
        sources = owned.get();
        sources->inputs = in;
        const auto s = vbhost::DeriveWeaveSetup(in, 1);
        // The weave files are generated for the very resolution and dot depth that the inputs lead
        // to, so that StartJob finds a matching pattern.
        const weave::PatternTarget target{0, s.resX, s.resY, in.media.bitsPerDot, false};
        sources->weaveFiles = weave::WriteWeaveFileSet(weave::StandardFileSet(weave::HeadLayout{}, {&target, 1}));
        weave = std::make_unique<CBackEnd_Weave>(std::move(owned), sink);
        // Each buffer holds four planes one after another, each bytesPerLine long, whatever
        // in.planes says.
        bufferA.assign(static_cast<size_t>(s.bytesPerLine) * 4, 0);
        bufferB.assign(static_cast<size_t>(s.bytesPerLine) * 4, 0);
        // The pointers are taken after the vectors have their final size, because a later
        // reallocation would leave them dangling.
        buffers[0] = bufferA.data();
        buffers[1] = bufferB.data();
    }
};

TEST(WeaveWrapper, JobPrintsTheLinesOfTheBuffers)
{
    Job job(Inputs(3, 2, 1, 2));
    // The flag byte 0 of "cROMs\SQW" goes into the flag word (dot mode 0).
    job.sources->sqw = {0};
    ASSERT_EQ(0, job.weave->StartJob(job.buffers, nullptr));
    ASSERT_TRUE(job.weave->HasEngine());
    // Plane 1 of line buffer A (magenta: the buffers hold C, M, Y, K) starts
    // 500 bytes in.
    for (int line = 0; line < 300; line += 2) {
        std::fill(job.bufferA.begin(), job.bufferA.end(), 0);
        // 0xC0 sets the top two bits, which is one dot at two bits per dot, in byte 7 of the
        // plane.
        job.bufferA[500 + 7] = 0xC0;
        EXPECT_EQ(0, job.weave->PutLineA(line, 300, 0));
        EXPECT_EQ(0, job.weave->PutLineB(line + 1, 300, 1));
    }
    // EndPage answers 1 when it succeeds, unlike StartJob, the line calls and EndJob, which answer
    // 0.
    EXPECT_EQ(1, job.weave->EndPage());
    // Magenta is colour code 0x01 of the newer raster header; nothing else
    // has dots.
    bool magenta = false;
    // Looks for ESC 'i' in the output and checks the colour byte behind it; the bound i + 2 keeps
    // that byte inside the data.
    for (size_t i = 0; i + 2 < job.sink.bytes.size(); ++i)
        if (job.sink.bytes[i] == 0x1B && job.sink.bytes[i + 1] == 'i') {
            EXPECT_EQ(job.sink.bytes[i + 2], 0x01);
            magenta = true;
        }
    EXPECT_TRUE(magenta);
    // EndJob drops the engine, and a second call without one still answers 0.
    EXPECT_EQ(0, job.weave->EndJob());
    EXPECT_FALSE(job.weave->HasEngine());
    EXPECT_EQ(0, job.weave->EndJob()) << "without an engine";
}

// The drain's descriptor starts one line after the larger of the last
// lines handed to A and B: after lines 0 to 99, line 100.
TEST(WeaveWrapper, EndPageFirstLine)
{
    Job job(Inputs(3, 2, 1, 2));
    ASSERT_EQ(0, job.weave->StartJob(job.buffers, nullptr));
    for (int line = 0; line < 100; line += 2) {
        EXPECT_EQ(0, job.weave->PutLineA(line, 300, 1));
        EXPECT_EQ(0, job.weave->PutLineB(line + 1, 300, 1));
    }
    EXPECT_EQ(1, job.weave->EndPage());
    EXPECT_EQ(job.weave->DrainFirstLine(), 100);
    // Line A alone last: one after it.
    EXPECT_EQ(0, job.weave->PutLineA(0, 300, 1));
    EXPECT_EQ(0, job.weave->PutLineB(1, 300, 1));
    EXPECT_EQ(0, job.weave->PutLineA(2, 300, 1));
    EXPECT_EQ(1, job.weave->EndPage());
    EXPECT_EQ(job.weave->DrainFirstLine(), 3);
    EXPECT_EQ(0, job.weave->EndJob());
}

TEST(WeaveWrapper, RefusedLinesAndFailures)
{
    Job job(Inputs(3, 2, 1, 2));
    EXPECT_EQ(-1, job.weave->PutLineB(0, 300, 0)) << "no engine yet";
    ASSERT_EQ(0, job.weave->StartJob(job.buffers, nullptr));
    // A page may begin at a line other than 0; only the order of the lines that follow is checked.
    EXPECT_EQ(0, job.weave->PutLineA(4, 300, 0));
    EXPECT_EQ(vbhost::kWeaveLineARefused, job.weave->PutLineA(4, 300, 0)) << "a repeated line";
    EXPECT_EQ(-1, job.weave->PutLineB(2, 300, 0)) << "a line going back";
    EXPECT_NE(job.weave->EngineError(), 0);
}

TEST(WeaveWrapper, StartFailures)
{
    {
        Job job(Inputs(3, 2, 1, 2));
        // The files are removed after construction and before StartJob, which is the call that
        // needs them.
        job.sources->weaveFiles.clear();
        EXPECT_EQ(-1, job.weave->StartJob(job.buffers, nullptr)) << "no weave parameter files";
        EXPECT_FALSE(job.weave->HasEngine());
    }
    {
        Job job(Inputs(3, 2, 1, 2));
        job.sources->haveInputs = false;
        EXPECT_EQ(-1, job.weave->StartJob(job.buffers, nullptr)) << "no media record";
    }
    {
        // A colour page reads four planes; a table of one plane would hand
        // the engine null planes.
        auto in = Inputs(3, 2, 1, 2);
        in.planes = 1;
        Job job(in);
        EXPECT_EQ(-1, job.weave->StartJob(job.buffers, nullptr));
        EXPECT_FALSE(job.weave->HasEngine());
    }
    {
        // Colour model 0 is grey. The buffers are as large as for colour, so the case differs from
        // the one above in the model and its factors, not in the plane count.
        auto in = Inputs(0, 1, 1, 2);
        in.planes = 1;
        Job job(in);
        EXPECT_EQ(0, job.weave->StartJob(job.buffers, nullptr)) << "a grey page reads one plane";
    }
}

}  // namespace
