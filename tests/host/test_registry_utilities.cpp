/*
 * Exercises the registry helpers against a store kept in a file. The fixture points
 * VB_REGISTRY_FILE into a temporary directory before each test, so keys made by one test do not
 * reach the next. Tests create keys by path, then set and read values through the RegKey handle
 * that creating or opening fills in. A result of 0 means success; failed reads must still leave
 * the caller's default in the output.
 */
#include <gtest/gtest.h>

#include "host/registry_utilities.h"
#include "support/test_paths.h"

namespace {

class RegistryUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The text is copied into saved_ before setenv, which may invalidate the pointer getenv
        // returned. had_ keeps an unset variable apart from one set to an empty text, so TearDown
        // can restore either.
        const char* old = std::getenv("VB_REGISTRY_FILE");
        had_ = old != nullptr;
        if (old) saved_ = old;
        ::setenv("VB_REGISTRY_FILE", (dir_ / "registry").c_str(), 1);
    }
    void TearDown() override
    {
        if (had_)
            ::setenv("VB_REGISTRY_FILE", saved_.c_str(), 1);
        else
            ::unsetenv("VB_REGISTRY_FILE");
    }
    vbtest::TempDir dir_;
    std::string saved_;
    bool had_ = false;
};

constexpr const char* kPrinter = "Software\\VORNE\\Lumo Host\\Printer";

TEST_F(RegistryUtilitiesTest, DwordAndStringValues)
{
    RegKey key;
    // Opening does not create: a missing key is reported and the handle stays closed.
    EXPECT_EQ(OpenRegKey(kPrinter, &key), vbp::kRegNotFound);
    EXPECT_FALSE(key.IsOpen());
    ASSERT_EQ(CreateRegKey(kPrinter, &key), 0);
    ASSERT_EQ(SetRegDword(key, "InkCombination", 3), 0);
    ASSERT_EQ(SetRegString(key, "PrinterName", "lumo"), 0);
    ASSERT_EQ(SetRegString(key, "DriverName", ""), 0);
    // Writing 300 bytes succeeds; the length limit applies when the value is read back.
    ASSERT_EQ(SetRegString(key, "Long", std::string(300, 'n')), 0);
    CloseRegKey(key);

    RegKey reader;
    // Key paths are matched without regard to case.
    ASSERT_EQ(OpenRegKey("SOFTWARE\\vorne\\lumo host\\printer", &reader), 0);
    uint32_t dword = 0;
    EXPECT_EQ(GetRegDword(reader, "InkCombination", &dword, 9), 0);
    EXPECT_EQ(dword, 3u);
    // The failed read overwrites the 3 left from the read before with the default, so callers need
    // not preset the output.
    EXPECT_NE(GetRegDword(reader, "Missing", &dword, 9), 0);
    EXPECT_EQ(dword, 9u);
    EXPECT_NE(GetRegDword(reader, "PrinterName", &dword, 8), 0);  // not a DWORD
    EXPECT_EQ(dword, 8u);

    struct Case {
        const char* name;
        // Room includes the terminator: "lumo" needs 5 bytes, so 4 is too few, and the default is
        // cut to three characters and a zero.
        size_t room;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"PrinterName", 64, true, "lumo"}, {"DriverName", 64, true, ""},  // length 0 gives "", not the default
        {"Missing", 64, false, "default"}, {"InkCombination", 64, false, "default"},  // not a string
        {"Long", 512, false, "default"},                                              // beyond 260 bytes
        {"PrinterName", 4, false, "def"},  // does not fit; default cut to fit
    };
    for (const Case& c : cases) {
        std::vector<char> dst(c.room, '#');
        const RegResult rc = GetRegString(reader, c.name, dst, "default");
        EXPECT_EQ(rc == 0, c.ok) << c.name;
        EXPECT_EQ(std::string(dst.data()), c.text) << c.name << " in " << c.room;
    }
    RegKey closed;
    EXPECT_EQ(SetRegDword(closed, "x", 1), vbp::kRegInvalidHandle);
}

TEST_F(RegistryUtilitiesTest, ValuesPersistInTheStoreFile)
{
    RegKey key;
    ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\3.21", &key), 0);
    ASSERT_EQ(SetRegDword(key, "Updatelog", 1), 0);
    // A second store reads the file while key is still open, so the value must have been written
    // by the set call itself and not on closing.
    vbp::RegistryStore fromDisk(dir_ / "registry");
    vbp::RegValue value;
    ASSERT_EQ(fromDisk.QueryValue("Software\\VORNE\\Lumo Host\\3.21", "Updatelog", value), 0);
    EXPECT_EQ(value.dword, 1u);
}

TEST_F(RegistryUtilitiesTest, EnumeratesSubkeys)
{
    RegKey key;
    ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\JobTable\\Alpha", &key), 0);
    ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\JobTable\\Beta", &key), 0);
    RegKey parent;
    ASSERT_EQ(OpenRegKey("Software\\VORNE\\Lumo Host\\JobTable", &parent), 0);
    char name[256];
    // The size goes in as the room in the buffer and comes back as the name's length without the
    // terminator: 256 in, 4 out for "Beta".
    unsigned size = sizeof name;
    ASSERT_EQ(EnumRegSubKey(parent, 1, name, &size), 0);
    EXPECT_STREQ(name, "Beta");
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(EnumRegSubKey(parent, 0, name, nullptr), 0);
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(EnumRegSubKey(parent, 2, name, nullptr), vbp::kRegNoMoreItems);
    EXPECT_EQ(EnumRegSubKey(parent, -1, name, nullptr), vbp::kRegNoMoreItems);
    size = 4;
    EXPECT_EQ(EnumRegSubKey(parent, 0, name, &size), vbp::kRegMoreData);  // "Alpha" needs 6
    // With no size given the limit has to come from the array itself, here 3 bytes.
    char tiny[3];
    EXPECT_EQ(EnumRegSubKey(parent, 0, tiny, nullptr), vbp::kRegMoreData);
}

TEST_F(RegistryUtilitiesTest, DeleteRegKeyTreeCases)
{
    RegKey key;
    // A last component with a dot is one key name.
    ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\3.21\\Sub\\Deeper", &key), 0);
    // The tree has two branches, one of them nested, and a value, so the delete must work through
    // all levels.
    ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\3.21\\Other", &key), 0);
    ASSERT_EQ(SetRegDword(key, "v", 1), 0);
    // A sibling whose name is the start of "3.21"; it must survive the delete.
    ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\3", &key), 0);
    EXPECT_EQ(DeleteRegKeyTree("Software\\VORNE\\Lumo Host\\3.21"), 0);
    EXPECT_EQ(OpenRegKey("Software\\VORNE\\Lumo Host\\3.21", &key), vbp::kRegNotFound);
    EXPECT_EQ(OpenRegKey("Software\\VORNE\\Lumo Host\\3", &key), 0);
    // Deleting a key that does not exist counts as success.
    EXPECT_EQ(DeleteRegKeyTree("Software\\VORNE\\Lumo Host\\Missing"), 0);
}

}  // namespace
