/*
 * Runs folder deletion, open, read, seek, line reading, delete and append against real files, then
 * checks return codes, what is left on disk and the exact text of the access log. The fixture
 * points the registry file and the working folder into a temporary folder before each test,
 * because the log switch is read from the one and FileAccess.Log is written to the other. Tests
 * put their input on disk with one stream helper and check contents with the other, so the
 * functions under test are not used to verify themselves.
 */
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "host/file_utilities.h"
#include "host/registry_utilities.h"
#include "support/test_paths.h"

namespace {

// An ofstream does not create folders, so the parents are made first. The stream is a temporary
// that closes at the end of its statement, so the bytes are written out before the caller goes on
// to open the file. Existing contents are replaced.
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file, so tests
    // that care about the difference also call exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A private registry file and a private current folder (for the access log).
class FileUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value is copied before setenv runs, since the pointer from getenv may not
        // survive a change to the environment. The flag keeps a variable that was set but empty
        // apart from one that was not set at all.
        const char* old = std::getenv("VB_REGISTRY_FILE");
        hadRegistry_ = old != nullptr;
        if (old) savedRegistry_ = old;
        ::setenv("VB_REGISTRY_FILE", (dir_ / "registry").c_str(), 1);
        // The working folder belongs to the whole process, so it must be put back or later tests
        // would run in this one's folder.
        savedCwd_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_ / "cwd");
        std::filesystem::current_path(dir_ / "cwd");
    }
    void TearDown() override
    {
        // Leaves the temporary folder first, because dir_ is destroyed after TearDown and should
        // not still be the working folder then.
        std::filesystem::current_path(savedCwd_);
        if (hadRegistry_)
            ::setenv("VB_REGISTRY_FILE", savedRegistry_.c_str(), 1);
        else
            ::unsetenv("VB_REGISTRY_FILE");
    }
    // A failed ASSERT in here leaves this helper only; the calling test carries on and is still
    // marked as failed.
    void EnableLog(uint32_t on)
    {
        RegKey key;
        ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\Debug", &key), 0);
        ASSERT_EQ(SetRegDword(key, "FileAccess", on), 0);
    }
    std::string Log() const { return ReadText(dir_ / "cwd" / "FileAccess.Log"); }

    vbtest::TempDir dir_;
    std::filesystem::path savedCwd_;
    std::string savedRegistry_;
    bool hadRegistry_ = false;
};

TEST_F(FileUtilitiesTest, DeleteFolderTreeEmptiesOrRemoves)
{
    // The order matters little to the result but covers both starting points: keep 1 leaves an
    // empty SpoolDir, which the second round refills before keep 0 removes it as well.
    for (const int keep : {1, 0}) {
        const auto top = dir_ / "SpoolDir";
        WriteText(top / "page.prn", "x");
        WriteText(top / "sub" / "inner.prn", "y");
        EXPECT_EQ(DeleteFolderTree(top.string(), keep), 0) << keep;
        EXPECT_FALSE(std::filesystem::exists(top / "page.prn"));
        EXPECT_FALSE(std::filesystem::exists(top / "sub"));
        EXPECT_EQ(std::filesystem::exists(top), keep == 1);
    }
    EXPECT_EQ(DeleteFolderTree((dir_ / "missing").string(), 1), kFailedDeleteCode);
}

TEST_F(FileUtilitiesTest, DeleteFolderTreeNeverFollowsLinks)
{
    const auto outside = dir_ / "outside";
    WriteText(outside / "keep.txt", "precious");
    const auto top = dir_ / "PreviewDir" / "1";
    WriteText(top / "0001.RAW", "x");
    // Both kinds of link sit inside the folder to be emptied. The links themselves must go, as
    // is_empty shows, while the file they lead to keeps its text.
    std::filesystem::create_directory_symlink(outside, top / "folderlink");
    std::filesystem::create_symlink(outside / "keep.txt", top / "filelink");
    // The trailing backslash is an ordinary name character to the file system here, so the call
    // succeeds only if the function treats it as a separator.
    EXPECT_EQ(DeleteFolderTree(top.string() + "\\", 1), 0);
    EXPECT_TRUE(std::filesystem::is_empty(top));
    EXPECT_EQ(ReadText(outside / "keep.txt"), "precious");
    // The folder named may not itself be a link.
    std::filesystem::create_directory_symlink(outside, dir_ / "toplink");
    // A trailing slash makes the system resolve a link to its target, so the link test has to work
    // on the path without it.
    EXPECT_EQ(DeleteFolderTree((dir_ / "toplink").string() + "/", 1), kFailedDeleteCode);
    EXPECT_EQ(ReadText(outside / "keep.txt"), "precious");
}

TEST_F(FileUtilitiesTest, DeleteFolderTreeRefusesEmptyAndRoot)
{
    // The last path names the root without looking like it, so comparing the text with "/" would
    // not be enough.
    for (const char* path : {"", "/", "\\", "//", "/tmp/.."}) {
        EXPECT_EQ(DeleteFolderTree(path, 1), kFailedDeleteCode) << "'" << path << "'";
    }
}

TEST_F(FileUtilitiesTest, DeleteFolderTreeSkipsDotFolders)
{
    const auto top = dir_ / "SpoolDir";
    // The leading dot protects folders but not files, and a folder left behind this way does not
    // turn the result into a failure.
    WriteText(top / ".hidden" / "f", "x");
    WriteText(top / ".dotfile", "x");
    EXPECT_EQ(DeleteFolderTree(top.string(), 1), 0);
    EXPECT_TRUE(std::filesystem::exists(top / ".hidden" / "f"));
    EXPECT_FALSE(std::filesystem::exists(top / ".dotfile"));
}

TEST_F(FileUtilitiesTest, OpenDataFileModesAndAccessLog)
{
    const auto writable = dir_ / "cROMs" / "PPDFile";
    const auto readOnly = dir_ / "cROMs" / "ro";
    WriteText(writable, "line");
    WriteText(readOnly, "line");
    ASSERT_TRUE(vbp::SetReadOnly(readOnly.string(), true));

    vbp::File quiet = OpenDataFile(writable.string());  // log off: nothing written
    ASSERT_TRUE(quiet.IsOpen());
    CloseDataFile(quiet);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cwd" / "FileAccess.Log"));

    EnableLog(1);
    vbp::File rw = OpenDataFile(writable.string());
    ASSERT_TRUE(rw.IsOpen());
    char rwHandle[16];
    // The log prints the handle in hexadecimal and its value is known only at run time, so it is
    // captured before the close. Eight digits and the terminator fit in 16 bytes.
    std::snprintf(rwHandle, sizeof rwHandle, "%x", static_cast<unsigned>(rw.Descriptor()));
    CloseDataFile(rw);
    vbp::File ro = OpenDataFile(readOnly.string());
    ASSERT_TRUE(ro.IsOpen());
    char roHandle[16];
    std::snprintf(roHandle, sizeof roHandle, "%x", static_cast<unsigned>(ro.Descriptor()));
    EXPECT_EQ(ro.Write({reinterpret_cast<const uint8_t*>("x"), 1}), -1);  // opened for reading only
    CloseDataFile(ro);
    vbp::File none = OpenDataFile((dir_ / "missing").string());
    EXPECT_FALSE(none.IsOpen());
    CloseDataFile(none);  // not open: not logged

    // A successful open logs the path with its handle and then the mode; a failed one logs the
    // path without a handle. The read-only file is opened in the second mode because of its
    // attribute, not by request.
    const std::string expected = writable.string() + "(" + rwHandle + ")\r\nOpen Read Write\r\n" + "fHandle : (" +
                                 rwHandle + ") Close\r\n" + readOnly.string() + "(" + roHandle +
                                 ")\r\nOpen Read Only 1\r\n" + "fHandle : (" + roHandle + ") Close\r\n" +
                                 (dir_ / "missing").string() + "\r\nOpen Failed!!\r\n";
    EXPECT_EQ(Log(), expected);
    // Switching off takes effect at the next open and leaves the existing log as it was, neither
    // extended nor cleared.
    EnableLog(0);
    vbp::File again = OpenDataFile(writable.string());
    CloseDataFile(again);
    EXPECT_EQ(Log(), expected);
}

TEST_F(FileUtilitiesTest, ReadAndSeekOverHandles)
{
    WriteText(dir_ / "data", "0123456789");
    vbp::File file = OpenDataFile((dir_ / "data").string());
    ASSERT_TRUE(file.IsOpen());
    uint8_t buffer[8] = {};
    // A request for 0 bytes is an error, which keeps it distinct from the 0 that a read returns at
    // the end of the file.
    EXPECT_EQ(ReadDataFile(0, buffer, file), -1);
    EXPECT_EQ(ReadDataFile(9, buffer, file), -1);  // larger than the buffer
    EXPECT_EQ(ReadDataFile(4, buffer, file), 4);
    EXPECT_EQ(buffer[3], '3');
    // The last argument picks the origin: 0 start, 1 current position, 2 end. Two back from the
    // end of 10 bytes is 8, so the next read of 8 gets just 2 bytes and the one after gets 0.
    EXPECT_EQ(SeekDataFile(file, -2, nullptr, 2), 8u);
    EXPECT_EQ(ReadDataFile(8, buffer, file), 2);
    EXPECT_EQ(ReadDataFile(8, buffer, file), 0);
    int high = 0;
    EXPECT_EQ(SeekDataFile(file, 3, &high, 0), 3u);
    EXPECT_EQ(high, 0);
    // The position is 3, so 20 back would lie before the start. That and an unknown origin both
    // answer with all bits set.
    EXPECT_EQ(SeekDataFile(file, -20, nullptr, 1), 0xFFFFFFFFu);
    EXPECT_EQ(SeekDataFile(file, 0, nullptr, 7), 0xFFFFFFFFu);
    vbp::File closed;
    EXPECT_EQ(ReadDataFile(4, buffer, closed), -1);
}

TEST_F(FileUtilitiesTest, ReadDataLineDeliversTheLastLine)
{
    struct Case {
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    };
    // Line ends are stripped, empty lines are skipped and a last line without a line end still
    // counts. The size includes the terminator: with 6, "abcdefg" comes as "abcde" and then "fg".
    const Case cases[] = {
        {"ab\r\ncd", 64, {"ab", "cd"}},
        {"ab\n\ncd\n", 64, {"ab", "cd"}},
        {"*OpenUI *PageSize\r\n*CloseUI", 64, {"*OpenUI *PageSize", "*CloseUI"}},
        {"abcdefg", 6, {"abcde", "fg"}},
    };
    for (const Case& c : cases) {
        WriteText(dir_ / "ppd", c.bytes);
        vbp::File file = OpenDataFile((dir_ / "ppd").string());
        std::vector<std::string> lines;
        char buffer[64];
        while (ReadDataLine(file, buffer, c.size) != nullptr) {
            lines.emplace_back(buffer);
        }
        EXPECT_EQ(lines, c.lines) << c.bytes;
    }
}

TEST_F(FileUtilitiesTest, DeleteAndAppend)
{
    WriteText(dir_ / "f", "x");
    EXPECT_EQ(DeleteDataFile((dir_ / "f").string()), 0);
    EXPECT_EQ(DeleteDataFile((dir_ / "f").string()), kFailedDeleteCode);
    // The first append creates the file and the second adds to it; a missing folder, as tried
    // below, is not created.
    AppendTextToFile((dir_ / "log").string(), "one ");
    AppendTextToFile((dir_ / "log").string(), "two");
    EXPECT_EQ(ReadText(dir_ / "log"), "one two");
    AppendTextToFile((dir_ / "nofolder" / "log").string(), "x");  // cannot open: nothing
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nofolder"));
}

}  // namespace
