// The copies spool: when a page is spooled, how often it is replayed, what
// the replay sends and reports, a cancel during the replay and the removal
// of the file.
#include "host/copies_spool.h"

#include "module_fakes.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace vbhost;
using Bytes = std::vector<uint8_t>;

// The transport side: records every block written; can fail one write.
struct RecordingPort final : IoPort {
    int Open(int) override { return 0; }
    int Close(int) override { return 0; }
    int Write(const uint8_t* data, unsigned* length) override
    {
        // The block is recorded before the callback and the failure check, so a failing write
        // counts as well, and the callback gets the 1-based number of the current write.
        writes.emplace_back(data, data + *length);
        if (onWrite) onWrite(writes.size());
        return writes.size() == failAt ? failAnswer : 0;
    }
    int Flush(int) override { return 0; }
    std::vector<Bytes> writes;
    std::size_t failAt = 0;  // 1-based; 0 never
    int failAnswer = 0;
    std::function<void(std::size_t)> onWrite;
};

// Hands out a borrowed port, which the fixture sets in its constructor; the port must outlive the
// spool that uses it.
struct PortAccess final : IoAccess {
    IoPort* Current() override { return port; }
    bool Reset() override { return true; }
    IoPort* port = nullptr;
};

// Records the copies and percent fields as they are set.
struct StatusLog final : BackEndBase {
    int AllocStatusRecords() override { return 1; }
    void FreeStatusRecords() override {}
    int InitializeAfterUpdate() override { return 0; }
    int GetStoredStatus(PrinterStatus*, InkInfo*) override { return 0; }
    // Keeps the whole sequence of values and not just the last, so tests can check the countdown
    // of copies and the climb of the percentage. Other fields are dropped.
    void SetStatusField(unsigned field, int32_t value, const char*) override
    {
        if (field == kStatusCopies) copies.push_back(value);
        if (field == kStatusPercent) percent.push_back(value);
    }
    std::vector<int32_t> copies;
    std::vector<int32_t> percent;
};

struct SpoolFixture : ::testing::Test {
    SpoolFixture() { access.port = &port; }
    std::string SpoolPath() const { return (dir / kRasterSpoolFile).string(); }
    bool SpoolExists() const { return std::filesystem::exists(dir / kRasterSpoolFile); }
    // A page of `size` bytes whose byte i is i mod 251.
    static Bytes Page(std::size_t size)
    {
        Bytes b(size);
        // 251 does not divide the block size of 65536, so blocks start differently: the second
        // begins with 65536 mod 251 = 25, the third with 50. Swapped or repeated blocks would
        // therefore show.
        for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i % 251);
        return b;
    }
    // Leaves a closed, complete file ready for the replay. The ASSERT inside ends only this
    // helper, not the test that called it.
    void Spool(RasterSpool& spool, const Bytes& page)
    {
        ASSERT_TRUE(spool.Open());
        // Appended in uneven pieces, as commands and raster data come.
        for (std::size_t at = 0; at < page.size(); at += 1000)
            spool.Append(page.data() + at, static_cast<uint32_t>(std::min<std::size_t>(1000, page.size() - at)));
        spool.Close();
    }
    // Joins the writes from `from` up to but not including `to`. There is no range check, so
    // callers first assert how many writes there are.
    static Bytes Joined(const std::vector<Bytes>& writes, std::size_t from, std::size_t to)
    {
        Bytes all;
        for (std::size_t i = from; i < to; ++i) all.insert(all.end(), writes[i].begin(), writes[i].end());
        return all;
    }

    vbtest::TempDir dir;
    // Must stay above the store, which is built from it; members are initialised in the order of
    // declaration.
    fakes::Log log;
    fakes::FakeStore store{log};
    RecordingPort port;
    PortAccess access;
    StatusLog status;
};

TEST(CopiesMode, DerivationSpoolAndReplayCount)
{
    struct Case {
        int32_t copiesSwitch, slot;
        int32_t mode;
    };
    // A switch of 0 gives mode 0 whatever the slot. With the switch on, slots 0 and 1 give mode 1
    // and the higher slots tried, 2 and 7, give mode 2.
    for (const Case& c : {Case{0, 3, 0}, Case{1, 0, 1}, Case{1, 1, 1}, Case{1, 2, 2}, Case{5, 7, 2}}) {
        EXPECT_EQ(DeriveCopiesMode(c.copiesSwitch, c.slot), c.mode) << c.copiesSwitch << " " << c.slot;
    }
    struct Spool {
        int32_t mode, copies;
        bool wanted;
        int32_t count;
    };
    // Mode 1 spools only for more than one copy, mode 2 even for one. In mode 2 the count is one
    // above the copies, so the replay, which sends count minus one, sends as many as were asked
    // for: copies 1 gives count 2 and one replayed copy.
    const Spool spools[] = {
        {0, 5, false, 5}, {1, 1, false, 1}, {1, 3, true, 3}, {2, 1, true, 2}, {2, 0, true, 1},
    };
    for (const Spool& s : spools) {
        SCOPED_TRACE(std::to_string(s.mode) + " " + std::to_string(s.copies));
        EXPECT_EQ(SpoolWanted(s.mode, s.copies), s.wanted);
        EXPECT_EQ(ReplayCount(s.mode, s.copies), s.count);
    }
}

TEST_F(SpoolFixture, ReplaySendsTheFileCountMinusOneTimes)
{
    const Bytes page = Page(150000);  // three blocks: 65536, 65536, 18928
    struct Case {
        int count;
        std::size_t copiesSent;
        std::vector<int32_t> copiesField;
    };
    // 32769 mod 32768 is 1, so nothing is sent; 32771 leaves 3, so two copies go out. The copies
    // field still counts down from the full number, 32771 - 1 = 32770 and then 32769.
    const Case cases[] = {
        {3, 2, {2, 1}},
        {2, 1, {1}},
        {1, 0, {}},
        {0, 0, {}},
        {32768 + 1, 0, {}},  // taken modulo 32768
        {32768 + 3, 2, {32770, 32769}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Port and status belong to the fixture and are shared by all cases, so each case has to
        // start with empty records.
        port.writes.clear();
        status.copies.clear();
        status.percent.clear();
        RasterSpool spool(access, status, store, SpoolPath());
        Spool(spool, page);
        // Starts as true to prove that the replay itself sets it to false.
        bool cancelled = true;
        EXPECT_EQ(spool.ReplaySpoolFile(c.count, nullptr, cancelled), 0);
        EXPECT_FALSE(cancelled);
        // The file is removed even when the count leaves nothing to send.
        EXPECT_FALSE(SpoolExists());
        ASSERT_EQ(port.writes.size(), 3 * c.copiesSent);
        for (std::size_t k = 0; k < c.copiesSent; ++k) {
            EXPECT_EQ(port.writes[3 * k].size(), 65536u);
            EXPECT_EQ(Joined(port.writes, 3 * k, 3 * k + 3), page);
        }
        EXPECT_EQ(status.copies, c.copiesField);
        if (c.copiesSent > 0) {
            // 65536 x 100 / 150000 = 43, 131072 x 100 / 150000 = 87, then 100.
            EXPECT_EQ(std::vector<int32_t>(status.percent.begin(), status.percent.begin() + 3),
                      (std::vector<int32_t>{43, 87, 100}));
        }
    }
}

TEST_F(SpoolFixture, CancelDuringReplaySendsZeroBlocks)
{
    // Four copies: the replay sends copies 2, 3 and 4. The cancel arrives
    // after the first block of copy 2 went out.
    const Bytes page = Page(150000);
    RasterSpool spool(access, status, store, SpoolPath());
    Spool(spool, page);
    // Runs inside the first Write, so the cancel is already set when the replay gets to the second
    // block.
    port.onWrite = [&](std::size_t n) {
        if (n == 1) store.cancel = 1;
    };
    bool cancelled = false;
    // A cancel is no transport error: the answer stays 0 and only the flag tells of it.
    EXPECT_EQ(spool.ReplaySpoolFile(4, nullptr, cancelled), 0);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(SpoolExists());
    const Bytes zeros(65536, 0);
    // Without the cancel three copies of three blocks would make nine writes. After it, each copy
    // still due shrinks to one full block of zeros, while the copies field keeps counting down.
    ASSERT_EQ(port.writes.size(), 4u);
    EXPECT_EQ(port.writes[0], Bytes(page.begin(), page.begin() + 65536));
    EXPECT_EQ(port.writes[1], zeros);  // in place of copy 2's second block
    EXPECT_EQ(port.writes[2], zeros);  // copy 3
    EXPECT_EQ(port.writes[3], zeros);  // copy 4
    EXPECT_EQ(status.copies, (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(SpoolFixture, PercentStaysRightForLargePages)
{
    // sent x 100 passes 2^31 beyond 21,474,837 bytes; the percentage must
    // still climb from 0 to 100.
    const std::size_t size = 24u << 20;
    RasterSpool spool(access, status, store, SpoolPath());
    Spool(spool, Bytes(size, 0x5A));
    bool cancelled = false;
    EXPECT_EQ(spool.ReplaySpoolFile(2, nullptr, cancelled), 0);
    ASSERT_EQ(status.percent.size(), size / 65536);
    for (std::size_t i = 0; i < status.percent.size(); ++i) {
        const auto expected = static_cast<int32_t>((i + 1) * 65536 * 100 / size);
        ASSERT_EQ(status.percent[i], expected) << "block " << i;
    }
    EXPECT_EQ(status.percent.back(), 100);
}

TEST_F(SpoolFixture, TransportErrorEndsTheReplay)
{
    RasterSpool spool(access, status, store, SpoolPath());
    // 70000 bytes make two blocks, 65536 and 4464, so the second write, the one that fails, is the
    // end of the first replayed copy.
    Spool(spool, Page(70000));
    port.failAt = 2;
    port.failAnswer = -5;
    bool cancelled = false;
    // The port's own answer is passed on. The other three copies are not tried, and the file is
    // removed all the same.
    EXPECT_EQ(spool.ReplaySpoolFile(5, nullptr, cancelled), -5);
    EXPECT_EQ(port.writes.size(), 2u);
    EXPECT_FALSE(SpoolExists());
}

TEST_F(SpoolFixture, EmptyAndMissingFiles)
{
    {
        RasterSpool spool(access, status, store, SpoolPath());
        ASSERT_TRUE(spool.Open());
        spool.Close();
        bool cancelled = false;
        // An empty file is not an error: nothing is sent or reported, and the file still goes.
        EXPECT_EQ(spool.ReplaySpoolFile(3, nullptr, cancelled), 0);
        EXPECT_TRUE(port.writes.empty());
        EXPECT_TRUE(status.percent.empty());
        EXPECT_FALSE(SpoolExists());
    }
    RasterSpool spool(access, status, store, SpoolPath());
    bool cancelled = false;
    // Here no file was ever opened, and that does count as a failure.
    EXPECT_EQ(spool.ReplaySpoolFile(3, nullptr, cancelled), -1);
}

TEST_F(SpoolFixture, UnreadableFileIsLeftInPlace)
{
    // A folder in the spool file's place cannot be read as the spool.
    std::filesystem::create_directory(dir / kRasterSpoolFile);
    RasterSpool spool(access, status, store, SpoolPath());
    bool cancelled = false;
    // The same answer as for a missing file, but what stands at the path is not deleted.
    EXPECT_EQ(spool.ReplaySpoolFile(3, nullptr, cancelled), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / kRasterSpoolFile));
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(SpoolFixture, DiscardRemovesWithoutReplay)
{
    RasterSpool spool(access, status, store, SpoolPath());
    ASSERT_TRUE(spool.Open());
    const Bytes page = Page(100);
    spool.Append(page.data(), 100);
    EXPECT_TRUE(SpoolExists());
    // Called while the file is still open, so it has to close the file as well as remove it.
    spool.Discard();
    EXPECT_FALSE(spool.IsOpen());
    EXPECT_FALSE(SpoolExists());
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(SpoolFixture, UncreatableFileFailsThePagesSpool)
{
    // The parent folder does not exist and Open does not create it.
    RasterSpool spool(access, status, store, (dir / "missing" / kRasterSpoolFile).string());
    EXPECT_FALSE(spool.Open());
    EXPECT_FALSE(spool.IsOpen());
    EXPECT_TRUE(spool.Failed());
    EXPECT_FALSE(spool.HasPage());
}

// A file-size limit stands for a full disk: the write comes back short. The
// spool then fails, keeps no half file, and a new page starts afresh.
TEST_F(SpoolFixture, ShortWriteFailsTheSpoolAndRemovesTheFile)
{
    // The limit holds for the whole process, so the old value is kept and put back before the
    // checks run.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process; ignored, it lets the write return short or with an
    // error, which the spool can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the host's affair; a write then fails
    rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    RasterSpool spool(access, status, store, SpoolPath());
    ASSERT_TRUE(spool.Open());
    const Bytes page = Page(1 << 20);
    // Eight pieces of 8192 bytes fill the 64 KiB limit. The loop ends early once the failed write
    // has closed the spool, and the page is a multiple of 8192, so no piece reads past its end.
    for (std::size_t at = 0; at < page.size() && spool.IsOpen(); at += 8192) spool.Append(page.data() + at, 8192);
    spool.Close();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(spool.Failed());
    EXPECT_FALSE(spool.HasPage());
    EXPECT_FALSE(SpoolExists());
    // After a failure the place reported must still name the spool file.
    EXPECT_NE(spool.Where().find(kRasterSpoolFile), std::string::npos);

    // The same object is used again: opening it for a new page clears the failure, and the old
    // limit is back by now.
    ASSERT_TRUE(spool.Open());
    EXPECT_FALSE(spool.Failed());
    spool.Append(page.data(), 100);
    spool.Close();
    EXPECT_TRUE(spool.HasPage());
    spool.Discard();
    EXPECT_FALSE(SpoolExists());
}

}  // namespace
