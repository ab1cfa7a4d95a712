// The Print Setting dialog's checks against the PPD's "*UIConstraints:"
// lines: after a selection change, which current choices conflict; when a
// list drops down, which of its options a constraint forbids given the
// other current choices. Both read the PPD anew, up to the
// product-information comment line.
#include "dialogs/dialog_host_services.h"
#include "dialogs/print_setting_dialog.h"
#include "host/data_file_locator.h"
#include "host/ppd_option_table.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace vbdialogs {
namespace {

// Two scans use this keyword: CheckConstraints takes every line that starts with it, while
// MarkDropDownConstraints also wants the dropped group's keyword right after it.
constexpr std::string_view kConstraintKeyword = "*UIConstraints:";
constexpr std::string_view kInkOptionKey = "*Option1";
constexpr int kInkKindAlias = 10;  // ink kind 10 counts as option 1
constexpr int kLineBuffer = 512;

// One constraint, option1 of key1 against option2 of key2. The views point into the PpdLines
// buffer, so they hold only until the next call of Next; copy them to keep them longer.
struct Constraint {
    std::string_view key1, option1, key2, option2;
};

// The line's first five space-separated fields; false with fewer.
bool SplitConstraint(std::string_view line, Constraint& out)
{
    // Field 0 is the "*UIConstraints:" keyword itself and is dropped below. A line
    // "*UIConstraints: A x B y" gives key1 A, option1 x, key2 B, option2 y. Anything after the
    // fifth field is ignored.
    std::array<std::string_view, 5> fields;
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < fields.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        // For the last field find returns npos; the minimum cuts that to the line's end.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields[count++] = line.substr(at, end - at);
        at = end;
    }
    if (count < fields.size()) return false;
    out = {fields[1], fields[2], fields[3], fields[4]};
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Walks the PPD's lines up to the product-information line.
class PpdLines {
public:
    PpdLines()
    {
        // A missing path or a failed open leaves stream_ empty; callers must ask IsOpen to tell
        // that from a PPD without constraints.
        const auto path = locator_.MakePath(kPathPpdFile, 0);
        if (path) stream_ = locator_.Open(*path, "r");
    }
    ~PpdLines()
    {
        if (stream_) locator_.Close(stream_);
    }
    PpdLines(const PpdLines&) = delete;
    PpdLines& operator=(const PpdLines&) = delete;

    bool IsOpen() const { return static_cast<bool>(stream_); }
    // The next line before the end of the scan, or false.
    bool Next(std::string_view& line)
    {
        // The line is a view of buffer_, which the next call overwrites. The marker line ends the
        // scan with false, but no end state is kept, so callers must stop at the first false.
        if (!stream_ || locator_.ReadLine(stream_.get(), buffer_, kLineBuffer) == nullptr) return false;
        line = std::string_view(buffer_, std::strlen(buffer_));
        return !StartsWith(line, kPpdProductInformationMarker);
    }

private:
    CDataFileLocator locator_;
    vbp::Stream stream_;
    char buffer_[kLineBuffer] = {};
};

struct GroupKeywords {
    std::array<std::string, kPrintSettingGroups> keyword;
    int count = 0;  // visible groups 0 .. count - 1 exist
};

// Stops at the first group whose keyword cannot be read, so the groups found form an unbroken run
// from 0: a failure at g = 5 leaves count 5 and the keywords from 5 on empty.
GroupKeywords ReadGroupKeywords()
{
    GroupKeywords k;
    for (int g = 0; g < kPrintSettingGroups; ++g) {
        char text[VB_OPTION_NAME_BYTES] = "";
        if (GetGroupKeyword(&DialogOptionTable(), text, static_cast<int16_t>(g)) != 0) break;
        k.keyword[static_cast<std::size_t>(g)] = text;
        k.count = g + 1;
    }
    return k;
}

}  // namespace

std::string CPrintSettingDialog::InkOptionKeyword() const
{
    int32_t k = InkKind();
    if (k == kInkKindAlias) k = 1;
    const PrinterOptionInfo& table = DialogOptionTable();
    for (const OptionGroup& group : table.groups) {
        // The first group whose keyword begins with "*Option1" decides; no later group is tried,
        // even when the ink kind is outside this one. An empty result means no known ink, and
        // callers test for that before comparing.
        if (std::strncmp(group.keyword, kInkOptionKey.data(), kInkOptionKey.size()) != 0) continue;
        // Only an option the group has can be the installed ink.
        if (k < 0 || k >= BoundedOptionCount(group)) return {};
        char text[VB_OPTION_NAME_BYTES] = "";
        return GetOption1Keyword(&table, text, static_cast<int16_t>(k)) == 0 ? std::string(text) : std::string();
    }
    return {};
}

// Reads entries_, not selections_, so RefreshSelections must have run first. No selection (-1) or
// an unreadable keyword gives "", which the callers never count as a match.
std::string CPrintSettingDialog::CurrentChoiceKeyword(int group) const
{
    const int32_t selection = entries_[static_cast<std::size_t>(group)].selection;
    if (selection < 0 || selection >= VB_GROUP_OPTIONS) return {};
    char text[VB_OPTION_NAME_BYTES] = "";
    if (GetOptionKeyword(&DialogOptionTable(), text, static_cast<int16_t>(group), static_cast<int16_t>(selection)) !=
        0) {
        return {};
    }
    return text;
}

void CPrintSettingDialog::RefreshSelections()
{
    // Takes the choices straight from the combos, since selections_ does not follow a change by
    // itself. The comboId fields must have been set by OnInitDialog.
    for (ComboConflictEntry& e : entries_) GetComboSelection(e.comboId, &e.selection);
}

int CPrintSettingDialog::CheckConstraints()
{
    // Redraw stays off while the images change, so every way out has to turn it on again,
    // including the early return below.
    SetRedraw(false);
    RefreshSelections();
    PpdLines ppd;
    if (!ppd.IsOpen()) {
        SetRedraw(true);
        Invalidate(true);
        return -1;
    }
    // The scan only ever sets flags, so the old ones are cleared first. This comes after the open
    // check: when the PPD does not open, the flags of the previous check stay in force for OnOK.
    for (ComboConflictEntry& e : entries_) e.conflict = 0;

    const GroupKeywords groups = ReadGroupKeywords();
    std::array<std::string, kPrintSettingGroups> choice;
    for (int g = 0; g < groups.count; ++g) choice[static_cast<std::size_t>(g)] = CurrentChoiceKeyword(g);
    const std::string ink = InkOptionKeyword();
    const std::string& mediaKeyword = groups.keyword[kMediaTypeGroup];
    const std::string& mediaChoice = choice[kMediaTypeGroup];

    std::string_view line;
    while (ppd.Next(line)) {
        Constraint c;
        if (!StartsWith(line, kConstraintKeyword) || !SplitConstraint(line, c)) continue;
        // Groups whose current choice is one side of this constraint. Both sides must match: with
        // choice x in group 1 (keyword A) and y in group 4 (keyword B), the line "A x B y"
        // collects 1 and 4, and both are flagged. One match alone flags nothing.
        std::vector<int> matches;
        for (int g = 0; g < groups.count; ++g) {
            const std::string& keyword = groups.keyword[static_cast<std::size_t>(g)];
            const std::string& current = choice[static_cast<std::size_t>(g)];
            if (c.key1 == keyword) {
                if (!current.empty() && c.option1 == current) matches.push_back(g);
            } else if (c.key2 == keyword) {
                if (!current.empty() && c.option2 == current) matches.push_back(g);
            }
            // The installed ink against the current media type.
            if (c.key1 == kInkOptionKey && !ink.empty() && c.option1 == ink && groups.count > kMediaTypeGroup &&
                c.key2 == mediaKeyword && !mediaChoice.empty() && c.option2 == mediaChoice) {
                // Only the media type entry is flagged, because the ink comes from InkKind() and
                // has no entry of its own. The test repeats for each g, but setting the flag again
                // changes nothing.
                entries_[kMediaTypeGroup].conflict = 1;
            }
            if (matches.size() == 2) {
                for (const int m : matches) entries_[static_cast<std::size_t>(m)].conflict = 1;
                break;
            }
        }
    }

    for (const ComboConflictEntry& e : entries_) {
        int current = -1;
        GetComboSelection(e.comboId, &current);
        // Writes 0 as well as 1, so a mark from an earlier check disappears once its conflict is
        // resolved. Only the selected item of each combo is touched.
        SetItemImage(e.comboId, current, e.conflict == 1 ? 1 : 0);
    }
    SetRedraw(true);
    Invalidate(true);
    return 0;
}

int CPrintSettingDialog::MarkDropDownConstraints(uint32_t wParam)
{
    RefreshSelections();
    // The low word of wParam is the control id: 0x07D2 is 2002, the combo of row 2, which makes
    // the media type group the dropped one. Ids outside the sixteen combos end with 0.
    const int combo = static_cast<int>(wParam & 0xFFFFu);
    int group = -1;
    for (int g = 0; g < kPrintSettingGroups; ++g) {
        if (entries_[static_cast<std::size_t>(g)].comboId == combo) group = g;
    }
    if (group < 0) return 0;
    PpdLines ppd;
    if (!ppd.IsOpen()) return -1;

    const GroupKeywords groups = ReadGroupKeywords();
    if (group >= groups.count) return 0;
    const std::string& keyword = groups.keyword[static_cast<std::size_t>(group)];
    const std::string prefix = std::string(kConstraintKeyword) + " " + keyword;
    std::array<std::string, kPrintSettingGroups> choice;
    for (int g = 0; g < groups.count; ++g) choice[static_cast<std::size_t>(g)] = CurrentChoiceKeyword(g);
    const std::string ink = InkOptionKeyword();

    int n = 0;
    GetOptionCount(&DialogOptionTable(), &n, static_cast<int16_t>(group));
    n = std::clamp(n, 0, VB_GROUP_OPTIONS);
    // Clears the marks of the last drop-down, as the scan only adds marks. For the paper-size
    // group n is one more than the combo holds; SetItemImage returns when there is no such item.
    for (int k = 0; k < n; ++k) SetItemImage(combo, k, 0);

    std::string_view line;
    while (ppd.Next(line)) {
        Constraint c;
        if (!StartsWith(line, prefix) || !SplitConstraint(line, c)) continue;
        // The first key is the dropped group's keyword as a whole word: a
        // longer keyword that merely begins with it names another group.
        if (c.key1 != keyword) continue;
        // True when the other side of the constraint is a current choice, so that option1 of the
        // dropped group is forbidden.
        bool holds = false;
        for (int j = 0; j < groups.count; ++j) {
            if (c.key2 == groups.keyword[static_cast<std::size_t>(j)]) {
                const std::string& current = choice[static_cast<std::size_t>(j)];
                holds = !current.empty() && c.option2 == current;
                break;
            }
            // Tested inside the loop, so unless group 0 has this keyword the installed ink decides
            // at j = 0, before the combo of any later group is looked at.
            if (c.key2 == kInkOptionKey) {
                holds = !ink.empty() && c.option2 == ink;
                break;
            }
        }
        if (!holds) continue;
        for (int k = 0; k < n; ++k) {
            char text[VB_OPTION_NAME_BYTES] = "";
            if (GetOptionKeyword(&DialogOptionTable(), text, static_cast<int16_t>(group), static_cast<int16_t>(k)) ==
                    0 &&
                c.option1 == text) {
                // The mark does not remove the option. If the user picks it, the selection change
                // runs CheckConstraints, and OnOK refuses while a conflict is flagged.
                SetItemImage(combo, k, 1);
                break;
            }
        }
    }
    return 0;
}

}  // namespace vbdialogs
