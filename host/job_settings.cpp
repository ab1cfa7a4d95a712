#include "host/job_settings.h"

#include "host/export_guard.h"

#include "host/job_parameter_store.h"
#include "host/job_trailer.h"
#include "host/page_device.h"

#include <array>
#include <cstring>

namespace vbhost {
namespace {

constexpr int kNoParam = -1;

// The working copy of the text: bytes past its end read as zero, so every
// look-ahead stays inside the copy.
class SettingsText {
public:
    SettingsText(const char* text, int32_t length)
    {
        if (text == nullptr || length <= 0) return;
        const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(length), kJobSettingsMaxText);
        const void* zero = std::memchr(text, '\0', limit);
        size_ = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : limit;
        std::memcpy(bytes_.data(), text, size_);
    }

    std::size_t size() const { return size_; }
    char at(std::size_t i) const { return i < size_ ? bytes_[i] : '\0'; }

private:
    std::array<char, kJobSettingsMaxText + 1> bytes_{};
    std::size_t size_ = 0;
};

// Job parameter of an item letter; letters past the 28 parameters have none.
int ParamOfLetter(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c == 'a' || c == 'b') return 26 + (c - 'a');
    return kNoParam;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// '0'-'9' 0-9, 'a'-'z' 10-35, anything else -1.
int ValueOfCharacter(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class ItemReader {
public:
    ItemReader(const SettingsText& text, JobSettingsTarget& target) : text_(text), target_(target) {}

    int32_t Run()
    {
        std::size_t p = 0;
        while (p < text_.size()) {
            p += Item(p);
            if (text_.at(p) != ',') break;
            ++p;
        }
        return answer_;
    }

private:
    // Handles the item at p; answers its length.
    std::size_t Item(std::size_t p)
    {
        const char first = text_.at(p);
        const char second = text_.at(p + 1);
        switch (first) {
        case '0': return 2;
        case '1': answer_ = second == '2' ? 1 : 0; return 2;
        case 'O': NumericItem(p); return 5;
        case '_': target_.SetExtraItemFlag(1); return 2;
        default: break;
        }
        if (text_.at(p + 4) == ',') return 4;
        LetterItem(first, second);
        return 2;
    }

    // "O" and four digits; any other character there makes the item
    // malformed, which only clears the answer.
    void NumericItem(std::size_t p)
    {
        int32_t value = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
            const char c = text_.at(p + i);
            if (!IsDigit(c)) {
                answer_ = 0;
                return;
            }
            value = value * 10 + (c - '0');
        }
        target_.SetJobParam(JobParam::NumericOption, value);
    }

    void LetterItem(char letter, char valueChar)
    {
        if (!IsLetter(letter)) {
            answer_ = 0;
            return;
        }
        const int index = ParamOfLetter(letter);
        if (index == kNoParam) return;  // no such job parameter: the item is ignored
        int value = ValueOfCharacter(valueChar);
        if (value < 0) {
            answer_ = 0;
            value = 0;
        }
        target_.SetJobParam(index, value);
    }

    const SettingsText& text_;
    JobSettingsTarget& target_;
    int32_t answer_ = 0;
};

}  // namespace

int32_t ApplyJobSettingsText(const char* text, int32_t length, JobSettingsTarget& target)
{
    const SettingsText copy(text, length);
    return ItemReader(copy, target).Run();
}

}  // namespace vbhost

namespace vbhost {
namespace {

// Sets the items' job parameters in the store and rebuilds the trailer after
// each one, as the host may draw the page at any time.
class StoreTarget final : public JobSettingsTarget {
public:
    StoreTarget(const ModulePageSetup& setup, Engine* engine, ParamExchange* exchange)
        : setup_(setup), engine_(engine), exchange_(exchange)
    {}
    void SetJobParam(int index, int32_t value) override
    {
        setup_.context.store.SetParam(value, index);
        RebuildJobTrailer(setup_.context, setup_.state, engine_, exchange_);
    }
    void SetExtraItemFlag(int flag) override { setup_.context.store.SetExtraItemFlag(flag); }

private:
    const ModulePageSetup& setup_;
    Engine* engine_;
    ParamExchange* exchange_;
};

}  // namespace
}  // namespace vbhost

extern "C" VB_EXPORT int32_t RIP_ExternalCommand(Engine* engine, const char* text, int32_t length, int32_t, int32_t,
                                                 ParamExchange* exchange)
{
    return vbhost::GuardedExport({0, 0}, [&]() -> int32_t {
        const auto setup = vbhost::CurrentPageSetup();
        if (!setup) return 0;
        vbhost::StoreTarget target(*setup, engine, exchange);
        return vbhost::ApplyJobSettingsText(text, length, target);
    });
}
