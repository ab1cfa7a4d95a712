/*
 * Checks the platform layer against the running process itself: its environment, clock, memory,
 * file system and dynamic loader. ScopedEnv and the library's own override objects change
 * process-wide state for one block and put it back on destruction. Objects in one scope are
 * destroyed in reverse order, so two overrides of the same variable unwind correctly. Pure
 * conversions are checked from tables of cases, the rest by comparing results inside and after an
 * override.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/local_time.h"
#include "platform/locale.h"
#include "platform/system_info.h"
#include "support/test_paths.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
    // literals. A null value removes the variable for the scope.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        // The old value is copied before setenv runs, because changing the environment may
        // invalidate the pointer getenv returned.
        if (old != nullptr) saved_ = old;
        had_ = old != nullptr;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        // had_ tells a variable that was set but empty from one that was absent: the first comes
        // back as an empty string, the second is removed again.
        if (had_)
            ::setenv(name_, saved_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

TEST(Locale, PrimaryLanguageOfLocaleNames)
{
    struct Case {
        const char* name;
        uint16_t primary;
    };
    // The part before the underscore, dot or at sign decides, in either letter case, so "DE_de"
    // gives the same 7 as "de". "C", "POSIX", an empty name and an unknown language all give 9, as
    // "en_GB" does.
    const Case cases[] = {
        {"de_DE.UTF-8", 7},
        {"de", 7},
        {"es_ES", 10},
        {"fr_CA.ISO-8859-1", 12},
        {"it_IT@euro", 16},
        {"ja_JP", 17},
        {"pt_BR.UTF-8", 22},
        {"en_GB", 9},
        {"C", 9},
        {"POSIX", 9},
        {"", 9},
        {"xx_YY", 9},
        {"DE_de", 7},
        {"nl_NL", 19},
        {"sv_SE", 29},
        {"zh_TW", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vbp::PrimaryLanguageFromLocaleName(c.name), c.primary) << c.name;
    }
}

TEST(Locale, EnvironmentPrecedence)
{
    // Cleared first because LC_ALL outranks the other two; a value from the shell running the
    // tests would otherwise decide every check below.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", "fr_FR.UTF-8");
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(vbp::ThreadUiLanguage(), 12);
    {
        ScopedEnv allSet("LC_ALL", "it_IT");
        EXPECT_EQ(vbp::SystemDefaultLanguage(), 16);
    }
    {
        // The inner LC_ALL has been removed again by now, so with LC_MESSAGES gone as well only
        // LANG is left: de_DE gives 7.
        ScopedEnv noMessages("LC_MESSAGES", nullptr);
        EXPECT_EQ(vbp::SystemDefaultLanguage(), 7);
    }
    // The override beats the environment, where LC_MESSAGES is back at fr_FR and would give 12.
    vbp::ScopedLocaleOverride forced("ja_JP");
    EXPECT_EQ(vbp::ThreadUiLanguage(), 17);
}

TEST(LocalTime, OverrideAndRealClock)
{
    {
        vbp::ScopedLocalTimeOverride fixed({2007, 3, 5, 9, 4, 3});
        const vbp::LocalTime t = vbp::CurrentLocalTime();
        EXPECT_EQ(t.year, 2007);
        EXPECT_EQ(t.month, 3);
        EXPECT_EQ(t.second, 3);
    }
    const vbp::LocalTime now = vbp::CurrentLocalTime();
    // The override's year 2007 would fail here, which shows that the real clock is back. A machine
    // whose clock stands before 2024 fails too.
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
}

TEST(CodePage, Windows1252ToUtf8)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Each byte becomes a code point and then UTF-8: 0x80 maps to U+20AC and so to three bytes,
    // while 0xFF keeps its value as U+00FF and takes two.
    const Case cases[] = {
        {"Plain", "Plain"},
        {"\x80", "\xE2\x82\xAC"},  // euro sign
        {"\xE9", "\xC3\xA9"},      // e acute
        {"\x81", "\xC2\x81"},      // undefined byte keeps its value
        {"\x9F", "\xC5\xB8"},      // Y diaeresis
        {"\xFF", "\xC3\xBF"},
        {"\x99", "\xE2\x84\xA2"},  // trade mark
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vbp::Cp1252ToUtf8(c.in), c.out);
    }
    // Outside the basic plane the input is a surrogate pair, which must join into one four-byte
    // sequence. The lone high surrogate on the next line becomes U+FFFD.
    EXPECT_EQ(vbp::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(vbp::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(SystemInfo, PhysicalMemory)
{
    const uint64_t real = vbp::TotalPhysicalMemory();
    EXPECT_GT(real, 16u * 1024 * 1024);
    {
        // 1 MiB lies below the 16 MiB bound just checked, so the override can't be mistaken for
        // the real amount.
        vbp::ScopedPhysicalMemoryOverride small(1u << 20);
        EXPECT_EQ(vbp::TotalPhysicalMemory(), 1u << 20);
    }
    EXPECT_EQ(vbp::TotalPhysicalMemory(), real);
}

TEST(SystemInfo, FoldersFromSettingsWithUserDefaults)
{
    // The trailing slash must not show up in the results. With VB_HOST_FOLDER absent, the host
    // folder is derived from the user data folder.
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/data/");
    ScopedEnv host("VB_HOST_FOLDER", nullptr);
    ScopedEnv color("VB_COLOR_FOLDER", "/opt/color/");
    EXPECT_EQ(vbp::UserDataFolder(), "/srv/data/vorne-backend");
    EXPECT_EQ(vbp::HostProgramFolder(), "/srv/data/vorne-backend/host");
    EXPECT_EQ(vbp::SystemColorFolder(), "/opt/color");
    // A relative XDG_DATA_HOME is ignored, and the folder comes from HOME instead.
    ScopedEnv relative("XDG_DATA_HOME", "relative/path");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(vbp::UserDataFolder(), "/home/someone/.local/share/vorne-backend");
}

TEST(SystemInfo, RootAndEmptyPathsAreNeverSafeToEmpty)
{
    vbtest::TempDir dir;
    std::filesystem::create_directory_symlink("/", dir / "rootlink");
    const std::string rootLink = (dir / "rootlink").string();
    // Besides plain spellings of the root, these reach it through "..", through a lone backslash
    // and through a symbolic link with and without a trailing slash. The current folder is refused
    // as well.
    const std::string cases[] = {"", "/", "//", "/./", "\\", "/tmp/..", ".", "./", rootLink, rootLink + "/"};
    for (const std::string& path : cases) {
        EXPECT_FALSE(vbp::IsSafeToEmpty(path)) << "'" << path << "'";
    }
    EXPECT_TRUE(vbp::IsSafeToEmpty(dir.path().string()));
    EXPECT_TRUE(vbp::IsSafeToEmpty(dir.path().string() + "\\SpoolDir\\"));
}

TEST(DynamicLibrary, MapsOriginalNames)
{
    struct Case {
        const char* original;
        const char* mapped;
    };
    // The .dll ending goes in either letter case, while the rest of the name keeps its case. A
    // name with nothing left, or with a folder in it, maps to an empty string.
    const Case cases[] = {
        {"VnIO_Lib.DLL", "libVnIO_Lib.so"},
        {"KTAPI.DLL", "libKTAPI.so"},
        {"LmHostE.dll", "libLmHostE.so"},
        {"Plain", "libPlain.so"},
        {".dll", ""},
        {"", ""},
        {"..", ""},
        {"a/b.dll", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vbp::MapLibraryName(c.original), c.mapped) << c.original;
    }
}

TEST(DynamicLibrary, LoadsFromTheConfiguredFolderAndFindsSymbols)
{
    // Stand in for one of our libraries with the system's maths library.
    Dl_info info{};
    // The cast picks the double overload of cos; dladdr then tells which file that address was
    // loaded from.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    vbtest::TempDir dir;
    // A relative link target would be looked up from the temporary folder, so the path is made
    // absolute first.
    std::filesystem::create_symlink(std::filesystem::absolute(info.dli_fname), dir / "libVnIO_Lib.so");
    {
        ScopedEnv folder("VB_LIBRARY_DIR", dir.path().c_str());
        auto library = vbp::DynamicLibrary::Load("VnIO_Lib.DLL");
        ASSERT_TRUE(library.has_value()) << vbp::DynamicLibrary::LastError();
        auto cosine = library->Function<double (*)(double)>("cos");
        ASSERT_NE(cosine, nullptr);
        EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
        EXPECT_EQ(library->Symbol("no_such_symbol"), nullptr);
        EXPECT_FALSE(vbp::DynamicLibrary::Load("KTAPI.DLL").has_value());
    }
    // A name with a folder loads from that folder, whatever the setting.
    auto direct = vbp::DynamicLibrary::Load(dir.path().string() + "\\VnIO_Lib.DLL");
    // The backslash counts as a folder separator. The scoped setting has ended by now, so the
    // temporary folder is found through the path alone.
    EXPECT_TRUE(direct.has_value()) << vbp::DynamicLibrary::LastError();
}

TEST(DynamicLibrary, DefaultFolderIsOurOwn)
{
    ScopedEnv folder("VB_LIBRARY_DIR", nullptr);
    // readlink adds no terminator; the zeroed array and the byte held back from its size supply
    // one.
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // Both sides are made canonical so that links or different spellings of one folder compare
    // equal.
    EXPECT_EQ(std::filesystem::canonical(vbp::LibraryFolder()),
              std::filesystem::canonical(std::filesystem::path(self).parent_path()));
}

}  // namespace
