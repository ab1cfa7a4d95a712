/*
 * Exercises the file layer on real files in temporary folders: path joining, opening, positioned
 * reads and writes, listing, the read-only mark and temporary files. Callers may pass paths with
 * backslashes, and the layer maps these to slashes before it reaches the file system. Failures
 * come back as a closed file, false or an empty optional, and the tests check that form too.
 * TempDir gives a test its own folder, so the tests do not share files.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temp_file.h"
#include "support/test_paths.h"

namespace {

// The stream is a temporary, so it is flushed and closed by the end of the statement and the text
// is on disk when the function returns.
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Paths, MapsAndJoinsSystemPaths)
{
    struct Case {
        const char* folder;
        const char* relative;
        const char* joined;
    };
    // Exactly one slash joins the parts, whether the folder ends in one, the relative path begins
    // with one, or neither does. An empty folder adds no leading slash, which would make the path
    // absolute. A trailing separator and a drive letter are kept.
    const Case cases[] = {
        {"/data/printer/", "cROMs\\MediaInfo", "/data/printer/cROMs/MediaInfo"},
        {"/data/printer", "STR\\E\\STR06121", "/data/printer/STR/E/STR06121"},
        {"/data/", "\\PREC\\0001.BIN", "/data/PREC/0001.BIN"},
        {"", "VpTh\\", "VpTh/"},
        {"C:\\host", "SpoolDir", "C:/host/SpoolDir"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vbp::JoinPath(c.folder, c.relative), c.joined) << c.folder << " + " << c.relative;
    }
    EXPECT_EQ(vbp::FileNameOf("a\\b/c.dll"), "c.dll");
    // The split is at the last separator of either kind, and the folder part is returned as it was
    // written, without mapping.
    EXPECT_EQ(vbp::FolderOf("a\\b/c.dll"), "a\\b");
    EXPECT_EQ(vbp::FolderOf("c.dll"), "");
}

TEST(Files, OpensRegularFilesOnlyAndMapsBackslashes)
{
    vbtest::TempDir dir;
    std::filesystem::create_directories(dir / "cROMs");
    WriteText(dir / "cROMs" / "SQW", "\x01");
    const std::string systemPath = dir.path().string() + "/cROMs\\SQW";
    vbp::File file = vbp::File::Open(systemPath, vbp::OpenMode::Read);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 1);
    // On POSIX systems a folder can itself be opened for reading, so refusing it takes an explicit
    // check.
    EXPECT_FALSE(vbp::File::Open(dir.path().string() + "/cROMs", vbp::OpenMode::Read).IsOpen());
    EXPECT_FALSE(vbp::File::Open(dir.path().string() + "/missing", vbp::OpenMode::Read).IsOpen());
    EXPECT_FALSE(vbp::OpenStream(dir.path().string() + "/cROMs", "rb"));
}

TEST(Files, PositionedTransfersReportShortReads)
{
    vbtest::TempDir dir;
    vbp::File file = vbp::File::Open((dir / "f").string(), vbp::OpenMode::CreateReadWrite);
    ASSERT_TRUE(file.IsOpen());
    const uint8_t data[] = {1, 2, 3, 4};
    // Writing at 10 in an empty file leaves a gap before the data, so the size becomes 10 + 4.
    ASSERT_TRUE(file.WriteAt(10, data));
    EXPECT_EQ(file.Size(), 14);
    uint8_t back[4] = {};
    // The length of the array sets how many bytes are wanted, and fewer count as failure.
    ASSERT_TRUE(file.ReadAt(10, back));
    EXPECT_EQ(back[3], 4);
    EXPECT_FALSE(file.ReadAt(12, back));  // only 2 of the 4 bytes exist
}

TEST(Files, ListingReportsLinksAsLinks)
{
    vbtest::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    WriteText(dir / "file", "x");
    // The link points to a folder; a listing that followed it would report a second Folder.
    std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
    const auto entries = vbp::ListFolder(dir.path().string());
    ASSERT_TRUE(entries.has_value());
    std::map<std::string, vbp::EntryKind> kinds;
    for (const auto& e : *entries) kinds[e.name] = e.kind;
    // Three entries also means that the . and .. names are left out.
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(kinds["sub"], vbp::EntryKind::Folder);
    EXPECT_EQ(kinds["file"], vbp::EntryKind::File);
    EXPECT_EQ(kinds["link"], vbp::EntryKind::Link);
    // A missing folder gives no list at all, which callers can tell from the empty list of an
    // empty folder.
    EXPECT_FALSE(vbp::ListFolder((dir / "missing").string()).has_value());
}

TEST(Files, ReadOnlyMark)
{
    vbtest::TempDir dir;
    WriteText(dir / "f", "x");
    const std::string path = (dir / "f").string();
    // The result is an optional, and an empty one is not equal to false, so this also proves that
    // the file was found.
    EXPECT_EQ(vbp::IsReadOnly(path), false);
    ASSERT_TRUE(vbp::SetReadOnly(path, true));
    EXPECT_EQ(vbp::IsReadOnly(path), true);
    ASSERT_TRUE(vbp::SetReadOnly(path, false));
    EXPECT_EQ(vbp::IsReadOnly(path), false);
    EXPECT_FALSE(vbp::IsReadOnly((dir / "missing").string()).has_value());
}

TEST(Files, CreateFoldersMakesParents)
{
    vbtest::TempDir dir;
    const std::string deep = dir.path().string() + "/a\\b/c";
    ASSERT_TRUE(vbp::CreateFolders(deep));
    EXPECT_TRUE(vbp::FolderExists(deep));
    EXPECT_TRUE(vbp::CreateFolders(deep));                        // already there
    // Removal is not recursive: a still holds b.
    EXPECT_FALSE(vbp::RemoveFolder(dir.path().string() + "/a"));  // not empty
}

TEST(TempFile, PrivateFileWithPrefixDeletedAtClose)
{
    vbtest::TempDir dir;
    auto temp = vbp::TempFile::Create("CQW", dir.path().string());
    ASSERT_TRUE(temp.has_value());
    const std::string path = temp->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
    // rfind with start 0 can match at the beginning only, so this tests for the prefix.
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("CQW", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Owner read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const uint8_t eof[] = {'E', 'O', 'F'};
    EXPECT_TRUE(temp->file().WriteAt(100, eof));
    EXPECT_EQ(temp->file().Size(), 103);
    // Closing is what deletes the file, ahead of the destructor.
    EXPECT_TRUE(temp->Close());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempFile, DestructorDeletesAndBadPrefixIsRefused)
{
    vbtest::TempDir dir;
    std::string path;
    {
        auto temp = vbp::TempFile::Create("CQW", dir.path().string());
        ASSERT_TRUE(temp.has_value());
        path = temp->path();
        // Ownership of the file moves along with the path. Both objects end with this block, and
        // the file must be gone afterwards.
        vbp::TempFile moved = std::move(*temp);
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // A prefix with a slash could place the file outside the given folder.
    EXPECT_FALSE(vbp::TempFile::Create("../CQW", dir.path().string()).has_value());
    EXPECT_FALSE(vbp::TempFile::Create("CQW", (dir / "missing").string()).has_value());
}

TEST(TempFile, DefaultFolderFollowsTmpdir)
{
    vbtest::TempDir dir;
    const char* old = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(vbp::TempFolder(), dir.path().string());
    auto temp = vbp::TempFile::Create("CQW");
    ASSERT_TRUE(temp.has_value());
    EXPECT_EQ(std::filesystem::path(temp->path()).parent_path(), dir.path());
    // A variable that was not set is removed again rather than left as an empty string.
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
