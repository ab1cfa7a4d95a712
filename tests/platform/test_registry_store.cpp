/*
 * Tests a registry-like store of keys and values kept in one text file. The text starts with a
 * VBREG 1 header, a K line opens a key, the D and S lines after it hold its number and string
 * values, and END closes the file. Changes are written to disk as they are made, so most tests
 * make a change and then open a second store on the same file to see what arrived. Others spoil
 * the file, forbid reading it, make the commit fail or kill the writer, and check that neither old
 * data nor the file's consistency is lost.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "platform/registry_store.h"
#include "support/test_paths.h"

namespace {

constexpr const char* kPrinterKey = "Software\\VORNE\\Lumo Host\\Printer";

// Reads in binary mode, so the comparisons are byte for byte. A file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RegistryStore, ValuesSurviveReopening)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    {
        // The inner block destroys this store before the file is opened again, so the values below
        // can come from disk only.
        vbp::RegistryStore store(file);
        ASSERT_EQ(store.CreateKey(kPrinterKey), vbp::kRegSuccess);
        ASSERT_EQ(store.SetDword(kPrinterKey, "InkCombination", 0xFFFFFFFFu), vbp::kRegSuccess);
        ASSERT_EQ(store.SetString(kPrinterKey, "PrinterName", "Lumo 4000 on 10.0.0.7:9100"), vbp::kRegSuccess);
        // These characters would break a format of lines and spaces unless escaped. The length is
        // given because the text has a NUL inside, where a plain C string would end; 12 counts the
        // 11 characters and the closing NUL of the literal.
        ASSERT_EQ(store.SetString(kPrinterKey, "Odd", std::string("a b\r\n%\t\"\\\0z", 12)), vbp::kRegSuccess);
        ASSERT_EQ(store.SetString(kPrinterKey, "Empty", ""), vbp::kRegSuccess);
    }
    vbp::RegistryStore reopened(file);
    EXPECT_EQ(reopened.LoadResult(), vbp::kRegSuccess);
    vbp::RegValue value;
    // Key and value names are found regardless of case.
    ASSERT_EQ(reopened.QueryValue("software\\vorne\\LUMO HOST\\printer", "inkcombination", value), vbp::kRegSuccess);
    EXPECT_EQ(value.type, vbp::RegType::Dword);
    EXPECT_EQ(value.dword, 0xFFFFFFFFu);
    ASSERT_EQ(reopened.QueryValue(kPrinterKey, "PrinterName", value), vbp::kRegSuccess);
    EXPECT_EQ(value.type, vbp::RegType::String);
    EXPECT_EQ(value.text, "Lumo 4000 on 10.0.0.7:9100");
    ASSERT_EQ(reopened.QueryValue(kPrinterKey, "Odd", value), vbp::kRegSuccess);
    EXPECT_EQ(value.text, std::string("a b\r\n%\t\"\\\0z", 12));
    ASSERT_EQ(reopened.QueryValue(kPrinterKey, "Empty", value), vbp::kRegSuccess);
    EXPECT_EQ(value.text, "");
    // Two different answers: a missing value in a key that exists, and below it a key that does
    // not exist.
    EXPECT_EQ(reopened.QueryValue(kPrinterKey, "Missing", value), vbp::kRegNotFound);
    EXPECT_EQ(reopened.QueryValue("Software\\Nowhere", "x", value), vbp::kRegKeyDeleted);
}

TEST(RegistryStore, EnumeratesSubkeysInNameOrderKeepingTheirCase)
{
    vbtest::TempDir dir;
    vbp::RegistryStore store(dir / "registry");
    for (const char* name : {"Printer", "ColorManager", "3.21", "JobTable"}) {
        ASSERT_EQ(store.CreateKey(std::string("Software\\VORNE\\Lumo Host\\") + name), vbp::kRegSuccess);
    }
    // Creating an existing key succeeds, adds nothing and keeps the first spelling, as the list
    // below shows.
    ASSERT_EQ(store.CreateKey("SOFTWARE\\vorne\\lumo host\\printer"), vbp::kRegSuccess);  // same key
    std::vector<std::string> names;
    std::string name;
    // Indexes count from 0 without gaps, and the first answer other than success ends the loop.
    for (uint32_t i = 0; store.EnumSubKey("Software\\VORNE\\Lumo Host", i, name) == vbp::kRegSuccess; ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"3.21", "ColorManager", "JobTable", "Printer"}));
    // With four subkeys, index 4 is the first one past the end.
    EXPECT_EQ(store.EnumSubKey("Software\\VORNE\\Lumo Host", 4, name), vbp::kRegNoMoreItems);
}

TEST(RegistryStore, DeletesKeysAndTrees)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    vbp::RegistryStore store(file);
    // The parents on the way, JobTable and Job1, are created along with the last key.
    ASSERT_EQ(store.CreateKey("Software\\VORNE\\Lumo Host\\JobTable\\Job1\\Pages"), vbp::kRegSuccess);
    ASSERT_EQ(store.SetDword("Software\\VORNE\\Lumo Host\\JobTable\\Job1", "Copies", 2), vbp::kRegSuccess);
    ASSERT_EQ(store.CreateKey(kPrinterKey), vbp::kRegSuccess);
    // DeleteKey refuses a key that still has subkeys; DeleteTree removes it with everything below.
    EXPECT_EQ(store.DeleteKey("Software\\VORNE\\Lumo Host\\JobTable"), vbp::kRegAccessDenied);
    EXPECT_EQ(store.DeleteTree("Software\\VORNE\\Lumo Host\\jobtable"), vbp::kRegSuccess);
    EXPECT_FALSE(store.KeyExists("Software\\VORNE\\Lumo Host\\JobTable\\Job1"));
    EXPECT_TRUE(store.KeyExists(kPrinterKey));
    EXPECT_EQ(store.DeleteTree("Software\\VORNE\\Lumo Host\\JobTable"), vbp::kRegNotFound);
    // The empty path stands for the root, which cannot be deleted.
    EXPECT_EQ(store.DeleteKey(""), vbp::kRegAccessDenied);
    // Opening the file again shows that the deletion reached the disk and not just the memory of
    // the first store.
    vbp::RegistryStore reopened(file);
    EXPECT_FALSE(reopened.KeyExists("Software\\VORNE\\Lumo Host\\JobTable"));
    EXPECT_TRUE(reopened.KeyExists(kPrinterKey));
}

// `levels` key names "k", each behind a backslash: appended to a key path it
// names a key that many levels further down.
std::string DeepPath(int levels)
{
    // A path made of Software and DeepPath(n) is n + 1 levels deep, which matters for the limits
    // tested below.
    std::string path;
    for (int i = 0; i < levels; ++i) path += "\\k";
    return path;
}

TEST(RegistryStore, MalformedFilesLoadAsEmptyWithError)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // 4294967296 is 2 to the 32nd, one more than a dword holds. An escape needs two hex digits
    // after the percent sign, and %4 has one. Software with 512 more levels makes 513, one too
    // many. A missing END or final line feed is how a file that was cut short is recognised.
    const Case cases[] = {
        {"no header", "K Software\nEND\n"},
        {"truncated before the end mark", "VBREG 1\nK Software\nD x 1\n"},
        {"last line without line feed", "VBREG 1\nK Software\nEND"},
        {"value before any key", "VBREG 1\nD x 1\nEND\n"},
        {"dword too large", "VBREG 1\nK Software\nD x 4294967296\nEND\n"},
        {"dword not a number", "VBREG 1\nK Software\nD x 12a\nEND\n"},
        {"bad escape", "VBREG 1\nK Soft%4\nEND\n"},
        {"unknown tag", "VBREG 1\nK Software\nQ x 1\nEND\n"},
        {"text after the end mark", "VBREG 1\nEND\nK Software\n"},
        {"empty file", ""},
        {"keys nested deeper than 512 levels", "VBREG 1\nK Software" + DeepPath(512) + "\nEND\n"},
    };
    vbtest::TempDir dir;
    for (const Case& c : cases) {
        const auto file = dir / "registry";
        // The cases share one file name, so the old text has to be truncated away.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        vbp::RegistryStore store(file);
        EXPECT_EQ(store.LoadResult(), vbp::kRegBadStore) << c.what;
        // Loading is all or nothing: in several cases the key line is valid and comes before the
        // fault, yet the key must not appear.
        EXPECT_FALSE(store.KeyExists("Software")) << c.what;
    }
    // A well-formed file of the same shape loads.
    std::ofstream(dir / "good", std::ios::binary) << "VBREG 1\nK Soft%20ware\nD x 7\nS y a%25b\nEND\n";
    vbp::RegistryStore good(dir / "good");
    EXPECT_EQ(good.LoadResult(), vbp::kRegSuccess);
    vbp::RegValue value;
    ASSERT_EQ(good.QueryValue("Soft ware", "y", value), vbp::kRegSuccess);
    // %20 in the key name stands for a space and %25 in the value for a percent sign.
    EXPECT_EQ(value.text, "a%b");
}

TEST(RegistryStore, KeysNestAtMost512LevelsDeep)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    // 1 + 511 levels, exactly the deepest path allowed.
    const std::string deepest = "Software" + DeepPath(511);
    std::ofstream(file, std::ios::binary) << "VBREG 1\nK " << deepest << "\nD x 7\nEND\n";
    vbp::RegistryStore store(file);
    ASSERT_EQ(store.LoadResult(), vbp::kRegSuccess);
    vbp::RegValue value;
    ASSERT_EQ(store.QueryValue(deepest, "x", value), vbp::kRegSuccess);
    EXPECT_EQ(value.dword, 7u);

    // The limit holds for new keys as well as for files being read; otherwise the store could
    // write a file that it would refuse to load.
    EXPECT_EQ(store.CreateKey(deepest + "\\one more"), vbp::kRegInvalidParameter);
    EXPECT_FALSE(store.KeyExists(deepest + "\\one more"));
    // 1 + 510 + 1 levels, so a second key at the full depth is still accepted.
    ASSERT_EQ(store.CreateKey("Software" + DeepPath(510) + "\\sibling"), vbp::kRegSuccess);
    vbp::RegistryStore reopened(file);
    EXPECT_EQ(reopened.LoadResult(), vbp::kRegSuccess);
    EXPECT_TRUE(reopened.KeyExists("Software" + DeepPath(510) + "\\sibling"));
    EXPECT_TRUE(reopened.KeyExists(deepest));
}

// Junk after the end mark (a half-finished edit by hand, a copy gone wrong)
// makes a store unreadable; it must not be thrown away by the next write.
TEST(RegistryStore, UnreadableStoreIsKeptAsideAndNeverOverwritten)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    const std::string original = "VBREG 1\nK Software\\Other\nD Keep 7\nEND\njunk\n";
    std::ofstream(file, std::ios::binary) << original;
    // The name of the set-aside file contains the local time, so the clock is fixed to make it
    // predictable: 4 March 2026, 05:06:07 becomes 20260304-050607.
    const vbp::ScopedLocalTimeOverride clock({2026, 3, 4, 5, 6, 7});
    // Capturing has to start before the store is built, because the constructor loads the file and
    // prints the message.
    testing::internal::CaptureStderr();
    vbp::RegistryStore store(file);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(store.LoadResult(), vbp::kRegBadStore);
    const auto aside = dir / "registry.unreadable-20260304-050607";
    EXPECT_EQ(store.AsideFile(), aside);
    // The bad file is kept byte for byte, junk included, so that its content can still be rescued
    // by hand.
    EXPECT_EQ(ReadFile(aside), original);
    EXPECT_NE(said.find(aside.string()), std::string::npos) << said;

    // The first change starts a new store under the usual name, and the set-aside file must not be
    // touched by it.
    ASSERT_EQ(store.CreateKey(kPrinterKey), vbp::kRegSuccess);
    EXPECT_EQ(ReadFile(aside), original);
    vbp::RegistryStore reopened(file);
    EXPECT_EQ(reopened.LoadResult(), vbp::kRegSuccess);
    EXPECT_TRUE(reopened.KeyExists(kPrinterKey));
}

// A store the process may not read is left alone: no change replaces it.
TEST(RegistryStore, StoreThatCannotBeReadIsNotReplaced)
{
    // Permission bits do not stop root from reading, so the failure under test could not be
    // produced.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    std::ofstream(file, std::ios::binary) << "VBREG 1\nK Software\nEND\n";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    vbp::RegistryStore store(file);
    EXPECT_EQ(store.LoadResult(), vbp::kRegBadStore);
    // Here the content is unknown rather than malformed, so changes are refused instead of
    // starting a new store.
    EXPECT_EQ(store.CreateKey(kPrinterKey), vbp::kRegWriteFault);
    // Access is given back so that the test itself can compare the content.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadFile(file), "VBREG 1\nK Software\nEND\n");
}

TEST(RegistryStore, RewriteKeepsTheFileMode)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    std::ofstream(file, std::ios::binary) << "VBREG 1\nK Software\nEND\n";
    // Mode 0644. A rewrite that put a new file with owner-only access in place of the old one
    // would take away the read access of the others.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    vbp::RegistryStore store(file);
    ASSERT_EQ(store.SetDword("Software", "x", 1), vbp::kRegSuccess);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Each key is written once: a chain 500 keys deep takes one line, not the
// 500 ever longer paths of its ancestors.
TEST(RegistryStore, DeepKeysAreWrittenInSizeLinearInTheirDepth)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    const std::string deep = "Software" + DeepPath(500);
    vbp::RegistryStore store(file);
    ASSERT_EQ(store.CreateKey(deep), vbp::kRegSuccess);
    // The key in the middle has a value of its own and so needs a line besides the deepest one.
    ASSERT_EQ(store.SetDword("Software" + DeepPath(250), "middle", 5), vbp::kRegSuccess);
    const std::string text = ReadFile(file);
    // The deep path has 8 + 2 x 500 = 1008 characters and the middle one 508, so the bound of 2216
    // leaves room for both. Writing all 501 paths on the way would take more than 250000.
    EXPECT_LT(text.size(), 2u * deep.size() + 200) << text.size();
    vbp::RegistryStore reopened(file);
    ASSERT_EQ(reopened.LoadResult(), vbp::kRegSuccess);
    EXPECT_TRUE(reopened.KeyExists(deep));
    vbp::RegValue value;
    ASSERT_EQ(reopened.QueryValue("Software" + DeepPath(250), "middle", value), vbp::kRegSuccess);
    EXPECT_EQ(value.dword, 5u);
    // Reading the text and writing it again gives the same bytes, so rewriting an unchanged store
    // does not alter its file.
    EXPECT_EQ(RegistryStoreWrite(*vbp::RegistryStoreRead(text)), text);
}

// Takes the place of the commit step and reports failure, so a full disk or the like need not be
// staged.
bool FailCommit(const std::filesystem::path&) { return false; }

TEST(RegistryStore, FailedCommitKeepsOldStateInMemoryAndOnDisk)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    vbp::RegistryStore store(file);
    ASSERT_EQ(store.CreateKey(kPrinterKey), vbp::kRegSuccess);
    ASSERT_EQ(store.SetDword(kPrinterKey, "InkCombination", 1), vbp::kRegSuccess);
    const std::string before = ReadFile(file);
    // Installed after the first two changes, which have to succeed to provide the old state.
    store.SetCommitHookForTests(&FailCommit);
    EXPECT_EQ(store.SetDword(kPrinterKey, "InkCombination", 2), vbp::kRegWriteFault);
    EXPECT_EQ(store.DeleteTree("Software"), vbp::kRegWriteFault);
    vbp::RegValue value;
    // The failed change is also undone in memory; otherwise the store would answer with a value
    // that the file does not have.
    ASSERT_EQ(store.QueryValue(kPrinterKey, "InkCombination", value), vbp::kRegSuccess);
    EXPECT_EQ(value.dword, 1u);
    EXPECT_EQ(ReadFile(file), before);
    // No temporary file is left beside the store.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    // Just the registry file itself.
    EXPECT_EQ(files, 1u);
}

TEST(RegistryStore, KilledWriterLeavesAConsistentStore)
{
    vbtest::TempDir dir;
    const auto file = dir / "registry";
    // The waits grow from 20 to 48 milliseconds, so the kills land at different points of the
    // child's write cycle. The file is carried over from round to round.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            vbp::RegistryStore store(file);
            store.CreateKey(kPrinterKey);
            // The loop has no exit; the child runs until the parent kills it and so never returns
            // into the test framework.
            for (uint32_t i = 0;; ++i) {
                // Two values written in one change must always agree.
                store.SetString(kPrinterKey, "Pair",
                                std::to_string(i) + ":" + std::to_string(i) + std::string(i % 500, 'x'));
            }
        }
        ::usleep(static_cast<useconds_t>(20000 + round * 7000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Opened after the child has been reaped, so no writer is active any more.
        vbp::RegistryStore store(file);
        ASSERT_EQ(store.LoadResult(), vbp::kRegSuccess) << "round " << round;
        vbp::RegValue value;
        // The value may be missing if the child was killed before its first write.
        if (store.QueryValue(kPrinterKey, "Pair", value) == vbp::kRegSuccess) {
            const size_t colon = value.text.find(':');
            ASSERT_NE(colon, std::string::npos);
            const std::string left = value.text.substr(0, colon);
            // Cut to the length of the left number, because the filling of x characters follows
            // directly.
            const std::string right = value.text.substr(colon + 1, left.size());
            EXPECT_EQ(left, right);
            // The text is the number twice, a colon and number % 500 characters of filling. For
            // 507 that is 2 x 3 + 1 + 7 = 14, so a text cut short fails here even when the numbers
            // agree.
            EXPECT_EQ(value.text.size(), 2 * left.size() + 1 + std::stoul(left) % 500);
        }
    }
}

TEST(RegistryStore, MachineStoreFollowsTheConfiguredLocation)
{
    vbtest::TempDir dir;
    const char* old = std::getenv("VB_REGISTRY_FILE");
    // A copy, because the pointer from getenv may not survive the setenv calls below.
    const std::string saved = old ? old : "";
    ::setenv("VB_REGISTRY_FILE", (dir / "a").c_str(), 1);
    ASSERT_EQ(vbp::RegistryStore::Machine().CreateKey("Software\\A"), vbp::kRegSuccess);
    EXPECT_TRUE(std::filesystem::exists(dir / "a"));
    ::setenv("VB_REGISTRY_FILE", (dir / "sub" / "b").c_str(), 1);
    // Machine looks at the variable again on each call, so the next access already uses the new
    // file, which does not have this key.
    EXPECT_FALSE(vbp::RegistryStore::Machine().KeyExists("Software\\A"));
    ASSERT_EQ(vbp::RegistryStore::Machine().CreateKey("Software\\B"), vbp::kRegSuccess);
    // The folder sub did not exist; the store creates it when it writes.
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "b"));
    // A change made through another store (as by another process) is seen.
    vbp::RegistryStore other(dir / "sub" / "b");
    ASSERT_EQ(other.SetDword("Software\\B", "FromElsewhere", 5), vbp::kRegSuccess);
    vbp::RegValue value;
    // Machine has already used this file, so it must notice that the file has changed and read it
    // again instead of answering from memory.
    ASSERT_EQ(vbp::RegistryStore::Machine().QueryValue("Software\\B", "FromElsewhere", value), vbp::kRegSuccess);
    EXPECT_EQ(value.dword, 5u);
    // An unset variable is removed again, since an empty value is not the same as none.
    if (old)
        ::setenv("VB_REGISTRY_FILE", saved.c_str(), 1);
    else
        ::unsetenv("VB_REGISTRY_FILE");
}

TEST(RegistryStore, DefaultLocationIsPerUser)
{
    const char* oldFile = std::getenv("VB_REGISTRY_FILE");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedFile = oldFile ? oldFile : "";
    const std::string savedXdg = oldXdg ? oldXdg : "";
    ::unsetenv("VB_REGISTRY_FILE");
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    // Only the path is compared; no store is opened there, so the folder need not exist.
    EXPECT_EQ(vbp::RegistryStore::DefaultLocation(), std::filesystem::path("/srv/data/vorne-backend/registry"));
    // No else branch is needed here, as the variable was removed above and stays that way if it
    // was not set before.
    if (oldFile) ::setenv("VB_REGISTRY_FILE", savedFile.c_str(), 1);
    if (oldXdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
