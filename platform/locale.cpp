/*
 * Derives a primary language id from the locale name in the environment, or from an override
 * shared by the whole process. Both language queries take the same path: CurrentLocaleName picks
 * the name and PrimaryLanguageFromLocaleName looks up its first two letters.
 */
#include "platform/locale.h"

#include <array>
#include <cstdlib>

namespace vbp {

namespace {

struct LanguageCode {
    std::string_view iso;  // ISO 639-1 code as it starts a locale name
    uint16_t primary;      // primary language id of the original platform
};

constexpr uint16_t kEnglish = 0x09;

// Codes must be lower case, as the search lowers only its input. The array size must match the
// rows: a spare row would have an empty iso, whose characters the search would read.
constexpr std::array<LanguageCode, 30> kLanguages{{
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
    {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10},
    {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"tr", 0x1F},
}};

// Set only by ScopedLocaleOverride, in tests.
std::optional<std::string>& LocaleOverride()
{
    static std::optional<std::string> value;
    return value;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

uint16_t PrimaryLanguageFromLocaleName(std::string_view localeName)
{
    // "ll", "ll_CC", "ll_CC.charset", "ll@modifier", "ll.charset"
    const size_t end = localeName.find_first_of("_.@-");
    // Without a separator, end is npos and the whole name is the code. "pt-BR" gives "pt" and
    // 0x16; "C.UTF-8" gives "C", which is too short and falls back to English.
    const std::string_view code = localeName.substr(0, end);
    if (code.size() != 2) {
        return kEnglish;
    }
    const char key[2] = {Lower(code[0]), Lower(code[1])};
    for (const LanguageCode& language : kLanguages) {
        if (language.iso[0] == key[0] && language.iso[1] == key[1]) {
            return language.primary;
        }
    }
    return kEnglish;
}

std::string CurrentLocaleName()
{
    if (LocaleOverride()) {
        return *LocaleOverride();
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, and the next one is tried.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

uint16_t SystemDefaultLanguage() { return PrimaryLanguageFromLocaleName(CurrentLocaleName()); }

uint16_t ThreadUiLanguage() { return PrimaryLanguageFromLocaleName(CurrentLocaleName()); }

// previous_ is filled before the body replaces the value, so nested overrides restore each other
// when destroyed in reverse order.
ScopedLocaleOverride::ScopedLocaleOverride(std::string name) : previous_(LocaleOverride())
{
    LocaleOverride() = std::move(name);
}

ScopedLocaleOverride::~ScopedLocaleOverride() { LocaleOverride() = previous_; }

}  // namespace vbp
