// The job-settings text: which job parameters each item sets and what the
// text answers.
#include "host/job_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using vbhost::ApplyJobSettingsText;

struct Recorder final : vbhost::JobSettingsTarget {
    void SetJobParam(int index, int32_t value) override { sets.emplace_back(index, value); }
    void SetExtraItemFlag(int flag) override { extra = flag; }
    std::vector<std::pair<int, int32_t>> sets;
    int extra = 0;
};

using Sets = std::vector<std::pair<int, int32_t>>;

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(JobSettingsText, ItemsAndAnswers)
{
    struct Case {
        std::string text;
        int32_t answer;
        Sets sets;
        int extra = 0;
    };
    const Case cases[] = {
        {"A1,B2", 0, {{0, 1}, {1, 2}}},
        {"12,A1", 1, {{0, 1}}},
        {"12,#1", 0, {}},
        {"11,A1", 0, {{0, 1}}},
        {"O0297", 0, {{14, 297}}},
        {"Cz", 0, {{2, 35}}},
        {"Z9,Ya", 0, {{25, 9}, {24, 10}}},
        {"ABCD,E1", 0, {{4, 1}}},
        {"a5,b6", 0, {{26, 5}, {27, 6}}},
        // Letters past the 28 job parameters set nothing and leave the answer.
        {"12,c5,z1,A1", 1, {{0, 1}}},
        // A value character out of range sets 0 and clears the answer.
        {"12,A#", 0, {{0, 0}}},
        {"0x,A1", 0, {{0, 1}}},
        {"_1,A2", 0, {{0, 2}}, 1},
        // Without the comma after an item the text ends.
        {"A1B2", 0, {{0, 1}}},
        {"A1;B2", 0, {{0, 1}}},
        // An "O" item needs four digits; the malformed one only clears the answer.
        {"12,O12", 0, {}},
        {"12,O12x4,A1", 0, {{0, 1}}},
        {"A", 0, {{0, 0}}},
        {"", 0, {}},
        {",A1", 0, {}},
    };
    for (const Case& c : cases) {
        Recorder r;
        EXPECT_EQ(ApplyJobSettingsText(c.text.c_str(), static_cast<int32_t>(c.text.size()), r), c.answer) << c.text;
        EXPECT_EQ(r.sets, c.sets) << c.text;
        EXPECT_EQ(r.extra, c.extra) << c.text;
    }
}

TEST(JobSettingsText, OnlyTheTextWithinItsLengthAndNinetyNineCharactersIsRead)
{
    struct Case {
        std::string text;
        int32_t length;
        Sets sets;
    };
    // 29 three-character and two five-character items end at 97: "A1" is
    // read whole. One more character and its value lies at the 100th.
    const std::string to97 = Repeat("0x,", 29) + Repeat("ABCD,", 2);
    const std::string to98 = Repeat("0x,", 31) + "ABCD,";
    const Case cases[] = {
        {to97 + "A1", static_cast<int32_t>(to97.size() + 2), {{0, 1}}},
        {to98 + "A1", static_cast<int32_t>(to98.size() + 2), {{0, 0}}},
        {Repeat("0x,", 33) + "A1", 101, {}},
        {"A1,B2", 2, {{0, 1}}},
        {"A1,B2", 4, {{0, 1}, {1, 0}}},
        {std::string("A1\0B2", 5), 5, {{0, 1}}},
        {"A1", 0, {}},
        {"A1", -5, {}},
    };
    for (const Case& c : cases) {
        Recorder r;
        ApplyJobSettingsText(c.text.data(), c.length, r);
        EXPECT_EQ(r.sets, c.sets) << c.text.size() << " " << c.length;
    }
    Recorder r;
    EXPECT_EQ(ApplyJobSettingsText(nullptr, 10, r), 0);
    EXPECT_TRUE(r.sets.empty());
}

TEST(JobSettingsText, TheFifthCharacterLookAheadStaysInsideTheText)
{
    // The bytes behind the length are commas: were they read, "Ab" would be
    // skipped as a four-character item instead of setting parameter 0.
    const char text[] = {'A', 'b', ',', ',', ',', ','};
    Recorder r;
    ApplyJobSettingsText(text, 2, r);
    EXPECT_EQ(r.sets, (Sets{{0, 11}}));
}

}  // namespace
