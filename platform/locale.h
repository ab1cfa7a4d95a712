#pragma once
// Language of the system and of the calling thread as primary language ids
// of the original platform (7 German, 9 English, 10 Spanish, 12 French,
// 16 Italian, 17 Japanese, 22 Portuguese, ...). Both come from the locale
// settings of the environment: LC_ALL, else LC_MESSAGES, else LANG; an unset,
// "C" or "POSIX" locale or an unknown language is English.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vbp {

// "de_DE.UTF-8" -> 7, "pt_BR" -> 22, "C" -> 9.
uint16_t PrimaryLanguageFromLocaleName(std::string_view localeName);

// The locale name in effect (LC_ALL, LC_MESSAGES, LANG), or the override.
std::string CurrentLocaleName();
uint16_t SystemDefaultLanguage();
uint16_t ThreadUiLanguage();

// Test hook: while alive, CurrentLocaleName() answers `name`.
class ScopedLocaleOverride {
public:
    explicit ScopedLocaleOverride(std::string name);
    ~ScopedLocaleOverride();
    ScopedLocaleOverride(const ScopedLocaleOverride&) = delete;
    ScopedLocaleOverride& operator=(const ScopedLocaleOverride&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace vbp
