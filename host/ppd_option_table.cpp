/*
 * Turns PPD text into a fixed-size table of groups and options, answers queries on that table and
 * writes PPD text in the form the parser reads. Lines pass one by one through a state machine, and
 * Finish has to follow the last one, because it works on the completed groups. Most queries take a
 * visible index, which is mapped through one module-wide list of hidden keywords, so the same
 * index can mean another group after that list is loaded or cleared.
 */
#include "host/ppd_option_table.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/data_file_locator.h"
#include "host/file_utilities.h"

namespace {

constexpr int kGroups = VB_OPTION_GROUPS;
constexpr int kOptions = VB_GROUP_OPTIONS;
constexpr std::size_t kInvocationLimit = VB_OPTION_INVOCATION_BYTES - 1;

bool BeginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A field's text: up to its first zero, never past the field (a table from
// the host need not be terminated).
template <std::size_t N>
std::string_view FieldText(const char (&field)[N])
{
    return {field, strnlen(field, N)};
}

template <std::size_t N>
void StoreField(char (&field)[N], std::string_view text)
{
    // One byte stays free for the terminator, so a 64-byte field keeps at most 63 characters.
    // Zeroing the rest removes what a longer earlier text left behind.
    const std::size_t n = std::min(text.size(), N - 1);
    if (n > 0) std::memcpy(field, text.data(), n);  // an empty view may have no data
    std::memset(field + n, 0, N - n);
}

// Copies a field's text to a caller's buffer of at least 64 bytes.
template <std::size_t N>
void CopyOut(char* out, const char (&field)[N])
{
    const auto text = FieldText(field);
    // The cut follows the caller's buffer, not the field, and the terminator is added here because
    // the field may have none.
    const std::size_t n = std::min<std::size_t>(text.size(), VB_OPTION_NAME_BYTES - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "keyword/translation" of an "*OpenUI" or an option line: the text after the
// first token (ended by a blank or a colon) up to the next colon.
struct NamePair {
    std::string_view keyword;
    std::string_view translation;
    bool hasTranslation = false;
};

// For "*PageSize A4/A4 size:" the token ends at the blank, the rest is cut at the colon to "A4/A4
// size", and the slash splits it into "A4" and "A4 size". A line without blank or colon gives an
// empty pair. The views point into line and are valid only as long as its characters are.
NamePair SplitNamePair(std::string_view line)
{
    const auto tokenEnd = line.find_first_of(" :");
    if (tokenEnd == std::string_view::npos) return {};
    auto rest = line.substr(tokenEnd + 1);
    // Drops colons directly behind the token. If nothing else is left the search gives npos, which
    // min turns into the full length, since remove_prefix must not go past the end.
    rest.remove_prefix(std::min(rest.find_first_not_of(':'), rest.size()));
    rest = rest.substr(0, rest.find(':'));
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {rest, {}, false};
    // "keyword/" with nothing after the slash has no translation.
    const auto translation = rest.substr(slash + 1);
    return {rest.substr(0, slash), translation, !translation.empty()};
}

// The second blank-separated word as an integer; 0 when there is none.
int32_t SecondWordNumber(std::string_view line)
{
    auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    auto gap = line.find(' ', first);
    if (gap == std::string_view::npos) return 0;
    auto start = line.find_first_not_of(' ', gap);
    if (start == std::string_view::npos) return 0;
    auto word = line.substr(start);
    word = word.substr(0, word.find(' '));
    // from_chars accepts a minus sign but no plus sign, so a plus has to go first.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    int32_t value = 0;
    // value stays 0 when the word does not start with a number or the number does not fit; "10abc"
    // gives 10.
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

// Stores the keyword and the decoded translation (or the keyword) of a pair.
template <std::size_t K, std::size_t T>
void StoreNamePair(const NamePair& pair, char (&keyword)[K], char (&text)[T])
{
    StoreField(keyword, pair.keyword);
    if (pair.hasTranslation) {
        // Decoding comes before the cut to the field size, so an escape is never cut in half. A
        // keyword used in place of a translation is stored undecoded.
        StoreField(text, DecodePpdHex(pair.translation));
    } else {
        StoreField(text, pair.keyword);
    }
}

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

void LogFileAccess(const std::string& entry)
{
    if (FileAccessLogEnabled()) AppendTextToFile(kFileAccessLogName, entry);
}

// The PPD is only read: it is opened read-only, whatever the file's mark. The
// access log keeps the entries the read-write open of the data-file helpers
// writes, so that logs read the same as before.
vbp::File OpenPpdForReading(const std::string& path)
{
    vbp::File file = vbp::File::Open(path, vbp::OpenMode::Read);
    if (!file.IsOpen()) {
        LogFileAccess(path + "\r\nOpen Failed!!\r\n");
        return file;
    }
    const auto readOnly = vbp::IsReadOnly(path);
    // Only the log wording depends on the file's mark; when the mark cannot be determined, the
    // entry says read only.
    const char* how = readOnly.value_or(true) ? "Open Read Only 1" : "Open Read Write";
    char handle[32];
    std::snprintf(handle, sizeof handle, "(%x)", static_cast<unsigned>(file.Descriptor()));
    LogFileAccess(path + handle + "\r\n" + how + "\r\n");
    return file;
}

// The single instance shared by the loader, the clearing function and the accessors. It starts out
// zeroed, so no group is hidden until a list is loaded.
HiddenKeywordTable& ModuleHiddenKeywords()
{
    static HiddenKeywordTable table{};
    return table;
}

// The result points into the caller's table. A negative group is never reached by the walk, which
// counts from 0, and gives null.
const OptionGroup* VisibleGroup(const PrinterOptionInfo* table, int16_t group)
{
    if (table == nullptr) return nullptr;
    const int index = FindVisibleGroup(*table, ModuleHiddenKeywords(), group);
    return index < 0 ? nullptr : &table->groups[index];
}

// option is checked against the room of the array, not against optionCount. An entry that was
// never filled has empty fields, which AnswerField turns into -1.
const OptionEntry* VisibleOption(const PrinterOptionInfo* table, int16_t group, int16_t option)
{
    if (option < 0 || option >= kOptions) return nullptr;
    const OptionGroup* g = VisibleGroup(table, group);
    return g == nullptr ? nullptr : &g->options[option];
}

template <std::size_t N>
int16_t AnswerField(char* out, const char (&field)[N])
{
    // An empty field counts as no answer and out is not written. The option accessors clear out
    // beforehand; the group accessors leave the caller's buffer as it was.
    if (FieldText(field).empty()) return -1;
    CopyOut(out, field);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parser

PpdOptionTableParser::PpdOptionTableParser(PrinterOptionInfo& table) : table_(table)
{
    // Whatever no line fills stays zero, which the accessors treat as absent. Group 0 also starts
    // with a count of 0, which Finish relies on when the text has no groups.
    std::memset(&table_, 0, sizeof table_);
}

// Both tests are needed: pageSizeGroup_ is 0 before a page-size group is seen, and without the
// flag group 0 would lose an option for nothing.
int PpdOptionTableParser::OptionRoom() const
{
    // The page-size group keeps one option free for the appended one.
    return pageSizeSeen_ && group_ == pageSizeGroup_ ? kOptions - 1 : kOptions;
}

// A group runs through OrderDependency, then Options, then an invocation state for each option and
// back to Options at "*End". Lines that do not suit the state are skipped, so option lines ahead
// of "*OrderDependency" are lost, and an "*OpenUI" inside an open group starts no new one.
void PpdOptionTableParser::FeedLine(std::string_view line)
{
    if (expect_ == Expect::Nothing) {
        if (BeginsWith(line, "*OpenUI")) OpenGroup(line);
        return;
    }
    // Tested before the switch so that it ends the group from any state, even in the middle of an
    // invocation.
    if (BeginsWith(line, "*CloseUI")) {
        CloseGroup();
        return;
    }
    switch (expect_) {
    case Expect::OrderDependency:
        if (BeginsWith(line, "*OrderDependency")) ReadOrderDependency(line);
        break;
    case Expect::Options:
        // Compares with the keyword as stored, so a keyword cut to its field still matches its
        // longer lines. "*DefaultPageSize" does not begin with "*PageSize" and is passed over.
        if (BeginsWith(line, FieldText(table_.groups[group_].keyword))) StartOption(line);
        break;
    case Expect::Invocation:
    case Expect::DiscardedInvocation:
        if (BeginsWith(line, "*End")) {
            EndOption();
        } else {
            CollectInvocationLine(line);
        }
        break;
    case Expect::Nothing: break;
    }
}

void PpdOptionTableParser::OpenGroup(std::string_view line)
{
    // The state stays Nothing here, so the ignored group's lines fall through and CloseGroup
    // cannot push group_ past the limit.
    if (group_ >= kGroups) return;  // no room: the group is ignored
    const NamePair pair = SplitNamePair(line);
    // Without a keyword every line would count as an option line of the group.
    if (pair.keyword.empty()) return;
    // The indices are kept for Finish. Only the beginning of the keyword is compared, and a later
    // match replaces an earlier one.
    if (BeginsWith(pair.keyword, "*Resolution")) resolutionGroup_ = group_;
    if (BeginsWith(pair.keyword, "*VNQuality")) qualityGroup_ = group_;
    if (BeginsWith(pair.keyword, "*PageSize")) {
        pageSizeGroup_ = group_;
        pageSizeSeen_ = true;
    }
    OptionGroup& g = table_.groups[group_];
    StoreNamePair(pair, g.keyword, g.text);
    count_ = 0;
    expect_ = Expect::OrderDependency;
}

void PpdOptionTableParser::CloseGroup()
{
    // While a group is open its count is held in count_ alone; a group the text never closes keeps
    // an optionCount of 0.
    table_.groups[group_].optionCount = count_;
    ++group_;
    // An invocation cut short by "*CloseUI" must not leak into the next option.
    collected_.clear();
    expect_ = Expect::Nothing;
}

void PpdOptionTableParser::ReadOrderDependency(std::string_view line)
{
    // A line without a number stores 0 and still moves on, so the options are read all the same.
    table_.groups[group_].orderDependency = SecondWordNumber(line);
    expect_ = Expect::Options;
}

void PpdOptionTableParser::StartOption(std::string_view line)
{
    // The lines of an option without room still have to be consumed up to "*End"; the separate
    // state tells EndOption to store and count nothing.
    if (count_ >= OptionRoom()) {
        expect_ = Expect::DiscardedInvocation;
        return;
    }
    OptionEntry& option = table_.groups[group_].options[count_];
    // Text behind the colon of the option line is not kept; the invocation begins with the next
    // line.
    StoreNamePair(SplitNamePair(line), option.keyword, option.text);
    expect_ = Expect::Invocation;
}

void PpdOptionTableParser::CollectInvocationLine(std::string_view line)
{
    // The size is below the limit before the newline is added, so the subtraction below cannot
    // wrap. Every collected line is preceded by a newline: the lines A and B" give "\nA\nB" once
    // EndOption has cut at the quote.
    if (collected_.size() >= kInvocationLimit) return;
    collected_.push_back('\n');
    collected_.append(line.substr(0, kInvocationLimit - collected_.size()));
}

void PpdOptionTableParser::EndOption()
{
    const bool stored = expect_ == Expect::Invocation;
    if (stored && !collected_.empty()) {
        // The first quote ends the invocation and the text behind it is dropped; without a quote,
        // find gives npos and the whole text is kept.
        StoreField(table_.groups[group_].options[count_].invocation,
                   std::string_view(collected_).substr(0, collected_.find('"')));
    }
    collected_.clear();
    // Counting waits for "*End", so an option that "*CloseUI" interrupts is not counted.
    if (stored) ++count_;
    expect_ = Expect::Options;
}

void PpdOptionTableParser::Finish(const char* text, const char* keyword, const char* invocation)
{
    if (resolutionGroup_ >= 0 && qualityGroup_ >= 0) {
        const OptionGroup& quality = table_.groups[qualityGroup_];
        OptionGroup& resolution = table_.groups[resolutionGroup_];
        const int n = std::clamp(quality.optionCount, 0, kOptions);
        // Copies entry by entry to the same index; the optionCount of the resolution group is not
        // changed.
        for (int k = 0; k < n; ++k) resolution.options[k] = quality.options[k];
    }
    OptionGroup& pageSize = table_.groups[pageSizeGroup_];
    // OptionRoom holds the page-size group to 49 options, so the new entry fits there. Group 0,
    // used when no page-size group was seen, may already have all 50, and then nothing is added.
    if (pageSize.optionCount < 0 || pageSize.optionCount >= kOptions) return;
    OptionEntry& added = pageSize.options[pageSize.optionCount];
    if (text != nullptr) StoreField(added.text, text);
    if (keyword != nullptr) StoreField(added.keyword, keyword);
    if (invocation != nullptr) StoreField(added.invocation, invocation);
    ++pageSize.optionCount;
}

void ParsePpdOptionTable(std::string_view text, PrinterOptionInfo& table, const char* customText,
                         const char* customKeyword, const char* customInvocation)
{
    PpdOptionTableParser parser(table);
    // Even with an empty text, or a stream that does not open, Finish runs and appends the custom
    // option to the zeroed table.
    if (!text.empty()) {
        // The same line reader as for the file, over the text in memory.
        std::string copy(text);
        // fmemopen works on the caller's buffer and wants it writable, hence the copy, which is
        // declared first so that it outlives the stream.
        std::unique_ptr<std::FILE, StreamCloser> stream(fmemopen(copy.data(), copy.size(), "rb"));
        if (stream) {
            const CDataFileLocator reader;
            char line[kPpdLineBuffer];
            while (reader.ReadLine(stream.get(), line, kPpdLineBuffer) != nullptr) parser.FeedLine(line);
        }
    }
    parser.Finish(customText, customKeyword, customInvocation);
}

int LoadPrinterOptionInfo(PrinterOptionInfo* table)
{
    const auto path = CDataFileLocator().MakePath(kPathPpdFile, 0);
    if (!path) return -1;
    vbp::File file = OpenPpdForReading(*path);
    if (!file.IsOpen()) return -1;
    // Made only once the file is open, because the constructor zeroes the table: on -1 the
    // caller's table is as it was.
    PpdOptionTableParser parser(*table);
    char line[kPpdLineBuffer];
    while (ReadDataLine(file, line, kPpdLineBuffer) != nullptr) parser.FeedLine(line);
    char text[kPpdLineBuffer];
    char keyword[kPpdLineBuffer];
    char invocation[kPpdLineBuffer];
    // A buffer whose string did not load must not be read, so Finish gets null for it and leaves
    // that field alone.
    const bool hasText = LoadLangString(text, kCustomSizeTextString) == 0;
    const bool hasKeyword = LoadLangString(keyword, kCustomSizeKeywordString) == 0;
    const bool hasInvocation = LoadLangString(invocation, kCustomSizeInvocationString) == 0;
    parser.Finish(hasText ? text : nullptr, hasKeyword ? keyword : nullptr, hasInvocation ? invocation : nullptr);
    CloseDataFile(file);
    return 0;
}

// ---------------------------------------------------------------------------
// Hex escapes

std::string DecodePpdHex(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "A<2F>B" becomes "A/B": 2 * 16 + 15 is 47, the slash, and i moves by 3 plus the loop's
        // own step. An incomplete or non-hexadecimal escape is copied as it stands.
        if (text[i] == '<' && i + 3 < text.size() && text[i + 3] == '>') {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

void DecodePpdHex(const char* text, char* out)
{
    const std::string decoded = DecodePpdHex(std::string_view(text));
    // Decoding never lengthens the text, so strlen(text) + 1 bytes are enough. The result is
    // complete before out is written, so out may be text itself.
    std::memcpy(out, decoded.c_str(), decoded.size() + 1);
}

// ---------------------------------------------------------------------------
// Hidden keywords

void FillHiddenKeywords(HiddenKeywordTable& hidden, const std::function<bool(int, std::string&)>& readString)
{
    std::memset(&hidden, 0, sizeof hidden);
    std::string text;
    for (int k = 1; k <= kHiddenKeywordEntries; ++k) {
        // The first string that cannot be read ends the list; the entries behind it stay zero,
        // which is how FindVisibleGroup finds its end.
        if (!readString(k, text)) break;
        const std::string_view s(text);
        const auto underscore = s.find('_');
        HiddenKeywordEntry& entry = hidden.entries[k - 1];
        // "*Duplex_None x" gives the keyword "*Duplex" and the value "None". Without an underscore
        // the whole text is the keyword and the value stays empty.
        StoreField(entry.keyword, s.substr(0, underscore));
        if (underscore != std::string_view::npos) {
            const auto value = s.substr(underscore + 1);
            StoreField(entry.value, value.substr(0, value.find(' ')));
        }
    }
}

void LoadHiddenKeywords()
{
    const CDataFileLocator locator;
    FillHiddenKeywords(ModuleHiddenKeywords(), [&](int k, std::string& out) {
        char buffer[kPpdLineBuffer];
        if (locator.ReadString(buffer, kHiddenKeywordTable, static_cast<unsigned>(k)) != 0) return false;
        out = buffer;
        return true;
    });
}

const HiddenKeywordTable& HiddenKeywords() { return ModuleHiddenKeywords(); }

void ClearHiddenKeywords() { std::memset(&ModuleHiddenKeywords(), 0, sizeof(HiddenKeywordTable)); }

// ---------------------------------------------------------------------------
// Visible groups and accessors

int FindVisibleGroup(const PrinterOptionInfo& table, const HiddenKeywordTable& hidden, int visibleIndex)
{
    // Each round first moves current past hidden groups, then answers or steps on. With groups
    // "*A", "*B", "*C" and "*B" hidden, index 0 gives 0; for index 1, current goes to 1, the
    // prefix moves it to 2, and 2 is the answer. Every prefix is tried once a round, so adjacent
    // hidden groups need their prefixes in table order.
    int current = 0;
    for (int i = 0; i < kGroups; ++i) {
        for (const auto& entry : hidden.entries) {
            const auto prefix = FieldText(entry.keyword);
            // Marks the end of the list; an empty prefix would otherwise match every group.
            if (prefix.empty()) break;
            if (current < kGroups && BeginsWith(FieldText(table.groups[current].keyword), prefix)) ++current;
        }
        if (current >= kGroups) return -1;  // the walk never passes the last group
        // This can be an unused group behind the last parsed one; its empty texts and zero count
        // make the accessors answer -1.
        if (i == visibleIndex) return current;
        ++current;
    }
    return -1;
}

int16_t GetGroupText(const PrinterOptionInfo* table, char* out, int16_t group)
{
    const OptionGroup* g = VisibleGroup(table, group);
    return g == nullptr ? -1 : AnswerField(out, g->text);
}

int16_t GetGroupKeyword(const PrinterOptionInfo* table, char* out, int16_t group)
{
    const OptionGroup* g = VisibleGroup(table, group);
    return g == nullptr ? -1 : AnswerField(out, g->keyword);
}

int16_t GetOptionText(const PrinterOptionInfo* table, char* out, int16_t group, int16_t option)
{
    // Cleared before any check, so the caller finds an empty text on -1, even for a null table.
    out[0] = '\0';
    const OptionEntry* e = VisibleOption(table, group, option);
    return e == nullptr ? -1 : AnswerField(out, e->text);
}

int16_t GetOptionKeyword(const PrinterOptionInfo* table, char* out, int16_t group, int16_t option)
{
    out[0] = '\0';
    const OptionEntry* e = VisibleOption(table, group, option);
    return e == nullptr ? -1 : AnswerField(out, e->keyword);
}

int16_t GetOptionCount(const PrinterOptionInfo* table, int* count, int16_t group)
{
    const OptionGroup* g = VisibleGroup(table, group);
    // A group without options is answered like a missing one, and count is not written.
    if (g == nullptr || g->optionCount == 0) return -1;
    *count = g->optionCount;
    return 0;
}

int16_t GetOption1Keyword(const PrinterOptionInfo* table, char* out, int16_t option)
{
    out[0] = '\0';
    if (table == nullptr || option < 0 || option >= kOptions) return -1;
    for (const auto& g : table->groups) {
        // The first match decides: if its option has no keyword the answer is -1, and later groups
        // are not tried.
        if (BeginsWith(FieldText(g.keyword), "*Option1")) return AnswerField(out, g.options[option].keyword);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Writer

std::string EncodePpdHex(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 are negative and would give wrong digit indices.
        const auto c = static_cast<unsigned char>(ch);
        // A colon would end the name in SplitNamePair and "<" could pass for an escape. ":" is
        // 0x3A and becomes "<3A>". A slash may stay, since the split takes the first one, ahead of
        // the translation.
        if (c < 0x20 || c >= 0x7F || c == ':' || c == '<') {
            out += '<';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
            out += '>';
        } else {
            out += ch;
        }
    }
    return out;
}

namespace {

std::string NameWithTranslation(const std::string& keyword, const std::string& translation)
{
    // Only the translation is encoded, because the parser decodes nothing else; a keyword must
    // therefore contain no colon or slash.
    return translation.empty() ? keyword : keyword + "/" + EncodePpdHex(translation);
}

void WriteGroup(const PpdGroupText& group, std::string& out)
{
    // Takes off the leading "*". The keyword must not be empty, as substr(1) would then throw
    // std::out_of_range.
    const std::string bare = group.keyword.substr(1);
    const std::string defaultOption = !group.defaultOption.empty()
                                          ? group.defaultOption
                                          : (group.options.empty() ? std::string() : group.options.front().keyword);
    out += "*OpenUI " + NameWithTranslation(group.keyword, group.translation) + ": " + group.uiType + "\r\n";
    // Has to come before the option lines, which the parser accepts only after it.
    out += "*OrderDependency: " + std::to_string(group.orderDependency) + " " + group.section + " " + group.keyword +
           "\r\n";
    out += "*Default" + bare + ": " + defaultOption + "\r\n";
    for (const auto& option : group.options) {
        // The line ends right after the opening quote because the parser collects the invocation
        // from the following line on.
        out += group.keyword + " " + NameWithTranslation(option.keyword, option.translation) + ": \"\r\n";
        std::string body = option.invocation;
        // Steps over the CR LF just written; a smaller step would find the same newline again and
        // never finish.
        for (std::size_t pos = 0; (pos = body.find('\n', pos)) != std::string::npos; pos += 2) {
            body.replace(pos, 1, "\r\n");
        }
        // The closing quote is where EndOption cuts. Read back, "A\nB" arrives as "\nA\nB", with
        // the newline the parser puts before each line.
        out += body + "\"\r\n";
        out += "*End\r\n";
    }
    out += "*CloseUI: " + group.keyword + "\r\n\r\n";
}

}  // namespace

std::string WritePpdText(const PpdDocument& document)
{
    std::string out;
    for (const auto& line : document.headerLines) out += line + "\r\n";
    out += "\r\n";
    for (const auto& group : document.groups) WriteGroup(group, out);
    // The parser passes over these lines, since outside a group it reacts only to "*OpenUI".
    for (const auto& c : document.constraints) {
        out += "*UIConstraints: " + c.key1 + " " + c.option1 + " " + c.key2 + " " + c.option2 + "\r\n";
    }
    out += "\r\n";
    out += std::string(kPpdProductInformationMarker) + "\r\n";
    for (const auto& line : document.productLines) out += line + "\r\n";
    return out;
}
