/*
 * Keeps the job's parameters and the printer's data tables in one state shared by the whole
 * module, while the parsed PPD options belong to each CPrinterInfo. Init must run first: it sizes
 * the parameter banks, loads and checks the tables, and derives the media profile numbering. After
 * that the parameters steer the lookups: the ink kind chooses between option files and between
 * profile numberings, and the media index set by SetMediaType feeds the colour signature. Release
 * empties the shared part for every object at once.
 */
#include "host/job_parameter_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/data_file_locator.h"
#include "host/engine_table.h"
#include "host/paper_size_table.h"
#include "host/ppd_option_table.h"
#include "host/quoted_string_table.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace {

constexpr int kProfileIndexEntries = vbhost::kMaxMediaRecords;

// The module-wide part of the store: one copy for every CPrinterInfo.
struct StoreState {
    std::array<std::vector<int32_t>, 2> banks;
    LoadedFile mediaTable;
    int mediaCount = 0;
    LoadedFile engineTable;
    LoadedFile baseOptionFile;
    vbhost::PageRecord page{};
    // For each media record, its number from 1 among the records flagged for that ink kind; 0
    // where the flag is clear.
    std::array<int16_t, kProfileIndexEntries> profileIndexKind0{};
    std::array<int16_t, kProfileIndexEntries> profileIndexKind1{};
};

StoreState& State()
{
    // Built on the first call, so it exists even for a caller that runs during static
    // initialisation.
    static StoreState state;
    return state;
}

// The starting record that Init and Release put in place; the first UpdatePageRecord after them
// compares against it.
vbhost::PageRecord ZeroPageRecord()
{
    vbhost::PageRecord page;
    page.one = 0;
    return page;
}

LoadedFile Load(int type) { return CDataFileLocator().LoadByType(static_cast<unsigned>(type), 0); }

// Ink kind 0 selects the plain option files and profileIndexKind0; any other value selects the Mat
// files and profileIndexKind1.
bool InkKindZero(const CPrinterInfo& store) { return store.GetParam(JobParam::InkKind, 0) == 0; }

// Option record record of a loaded option file, or null when the file does
// not hold it.
const uint8_t* OptionRecordIn(const LoadedFile& file, int record)
{
    // The result points into the file's bytes, so the caller keeps the LoadedFile alive while
    // reading. A negative record count refuses every record too.
    if (record < 0 || record >= vbhost::OptionInfoRecordCount(file.bytes())) return nullptr;
    return vbhost::OptionRecordBytes(file.bytes(), record).data();
}

// The position (from 1) of name among the strings of the media-name table;
// 1 when it is not there.
int MediaNamePosition(std::string_view name)
{
    const LoadedFile names = CDataFileLocator().LoadByType(kPathStringTable, kMediaNameTable);
    if (!names) return 1;
    char text[512];
    // Missing or Unterminated ends the search; any other result that is not a match moves on to
    // the next string.
    for (unsigned k = 1;; ++k) {
        const auto result = FindQuotedString(names.bytes(), k, text);
        if (result == QuotedStringResult::Missing || result == QuotedStringResult::Unterminated) return 1;
        if (result == QuotedStringResult::Found && name == text) return static_cast<int>(k);
    }
}

// The largest width and the largest height the paper table lists.
vbhost::PaperLimit LargestPaper()
{
    const LoadedFile file = Load(kPathPaperSize);
    if (!file) return vbhost::kLargestPaperOfTheClass;
    vbhost::PaperLimit largest;
    // Width and height are maximised separately and may come from different papers: 210 x 297 and
    // 420 x 200 give a limit of 420 x 297.
    for (const auto& entry : vbhost::ReadPaperSizeTable(file.bytes())) {
        largest.width = std::max(largest.width, entry.width);
        largest.height = std::max(largest.height, entry.height);
    }
    if (largest.width <= 0 || largest.height <= 0) return vbhost::kLargestPaperOfTheClass;
    return largest;
}

// The engine table's file as this machine names it (common folder first, as
// the load looks).
std::string EngineTablePath()
{
    const CDataFileLocator locator;
    for (const int common : {1, 0}) {
        const auto path = locator.MakePath(kPathEngineTable, common);
        if (path && vbp::FileExists(vbp::NativePath(*path))) return vbp::NativePath(*path);
    }
    // Neither file exists, so the message falls back to the relative name from the path table.
    return vbp::NativePath(DataPathTable[kPathEngineTable].relative);
}

// A table whose values no printer of the model can have would size buffers
// and pages from nonsense: it is refused, naming the file and the field.
bool EngineTableFits(const LoadedFile& file)
{
    const auto table = vbhost::ReadEngineTable(file.bytes());
    if (!table) return false;
    const std::string_view field = vbhost::EngineTableFault(*table, LargestPaper());
    // An empty field name means that no field was found at fault.
    if (field.empty()) return true;
    vbp::ConsoleWrite("Engine table " + EngineTablePath() + ": field " + std::string(field) +
                      " is outside what the printer can be\n");
    return false;
}

}  // namespace

CPrinterInfo::CPrinterInfo() : optionInfo_{} {}

// Loads the media table, base option file, engine table and PPD in that order, and returns
// kStoreMissingData at the first failure. What was loaded before it stays in place, and the banks
// have already been reset to zero. At four bytes an entry, a bankBytes of 400 gives 100 entries.
int CPrinterInfo::Init(int bankBytes, int /*spare*/)
{
    StoreState& s = State();
    // Every caller addresses indices 0-27, so a bank never holds fewer.
    const auto entries = static_cast<std::size_t>(std::max(bankBytes / 4, JobParam::kCount));
    for (auto& bank : s.banks) bank.assign(entries, 0);

    s.mediaTable = Load(kPathMediaInfo);
    if (!s.mediaTable) return kStoreMissingData;
    s.mediaCount = vbhost::MediaInfoRecordCount(s.mediaTable.bytes());
    if (s.mediaCount < 0) {
        // A negative count marks an unusable table; 0 keeps the record loops and index checks from
        // touching it.
        s.mediaCount = 0;
        return kStoreMissingData;
    }
    // Needs mediaCount and mediaTable, so it comes after both are set.
    BuildMediaProfileIndex();

    s.baseOptionFile = Load(kPathOptionInfo);
    if (!s.baseOptionFile) return kStoreMissingData;

    s.engineTable = Load(kPathEngineTable);
    if (!s.engineTable || s.engineTable.size < vbhost::kEngineTableSize) return kStoreMissingData;
    if (!EngineTableFits(s.engineTable)) {
        // A refused table is dropped, so GetEngineTable answers zeros and GetPlaneCount 0 instead
        // of the rejected values.
        s.engineTable = {};
        return kStoreMissingData;
    }

    cancel_ = 0;
    s.page = ZeroPageRecord();
    return LoadPpd() == -1 ? kStoreMissingData : 0;
}

void CPrinterInfo::Release()
{
    StoreState& s = State();
    s.page = ZeroPageRecord();
    s.engineTable = {};
    s.baseOptionFile = {};
    s.mediaTable = {};
    s.mediaCount = 0;
    s.profileIndexKind0.fill(0);
    s.profileIndexKind1.fill(0);
    // An empty bank makes GetParam answer 0 and SetParam do nothing until the next Init.
    for (auto& bank : s.banks) bank.clear();
}

int32_t CPrinterInfo::GetParam(int index, int bank) const
{
    // Any bank other than 0 means the second one. An index out of range reads as 0, which looks
    // the same as a stored 0.
    const auto& b = State().banks[bank == 0 ? 0 : 1];
    if (index < 0 || static_cast<std::size_t>(index) >= b.size()) return 0;
    return b[static_cast<std::size_t>(index)];
}

void CPrinterInfo::SetParam(int32_t value, int index, int bank)
{
    auto& b = State().banks[bank == 0 ? 0 : 1];
    if (index < 0 || static_cast<std::size_t>(index) >= b.size()) return;
    b[static_cast<std::size_t>(index)] = value;
}

ColorSignature CPrinterInfo::GetColorSignature(unsigned part) const
{
    const auto cmyk = static_cast<uint32_t>(GetParam(JobParam::CmykProfileId, 0));
    const auto rgb = static_cast<uint32_t>(GetParam(JobParam::RgbProfileId, 0));
    const auto media = static_cast<uint32_t>(GetMediaProfileIndex(GetParam(JobParam::MediaIndex, 0)));
    switch (part) {
    // Ids 2 (CMYK), 3 (RGB) and 5 (media) give 0x050302. The parts stay apart while the first two
    // are below 256; a larger id would run into its neighbour.
    case 0: return static_cast<int32_t>(cmyk | (rgb << 8) | (media << 16));
    case 1: return static_cast<int32_t>(cmyk);
    case 2: return static_cast<int32_t>(rgb);
    case 3: return static_cast<int32_t>(media);
    default: return static_cast<int32_t>(part);
    }
}

int16_t CPrinterInfo::SetMediaType(const char* name)
{
    // This also turns away an empty name, whose first character is the terminating zero.
    if (name == nullptr || name[0] < 'A' || name[0] > 'Z') return 0;
    const std::string_view text(name);
    // The media code comes from characters 2-4: a shorter name has none.
    if (text.size() < 4) return 0;
    const StoreState& s = State();
    // "A123" gives 100 + 20 + 3 = 123.
    const int code = 100 * (name[1] - '0') + 10 * (name[2] - '0') + (name[3] - '0');
    const int group = GetParam(JobParam::MediaGroup, 0);
    // The search starts at the record matching the name's place in the name table: a name in third
    // place starts at n = 2, an unknown one at 0. Earlier records are not tried, and when none
    // matches, MediaIndex keeps its old value.
    for (int n = MediaNamePosition(text) - 1; n < s.mediaCount; ++n) {
        const auto record = vbhost::MediaRecordBytes(s.mediaTable.bytes(), n);
        const vbhost::MediaRecord media = vbhost::DecodeMediaRecord(record);
        if (media.mediaCode == code && media.mediaGroup == group) {
            SetParam(n, JobParam::MediaIndex, 0);
            return 1;
        }
    }
    return 0;
}

int16_t CPrinterInfo::GetOptionByte(int record, int byteIndex, int16_t* out) const
{
    // Reads the base option file, not the user's copy that GetOptionRecord prefers. The byte is
    // widened as signed, so 0xFF comes out as -1; on failure *out is left as it was.
    const LoadedFile file = Load(InkKindZero(*this) ? kPathOptionInfo : kPathOptionInfoMat);
    if (!file) return kStoreMissingData;
    const uint8_t* bytes = OptionRecordIn(file, record);
    if (bytes == nullptr || byteIndex < 0 || byteIndex >= static_cast<int>(vbhost::kOptionRecordSize)) return -1;
    *out = static_cast<int8_t>(bytes[byteIndex]);
    return 0;
}

int CPrinterInfo::GetOptionRecord(int record, uint8_t out[vbhost::kOptionRecordSize]) const
{
    const bool kindZero = InkKindZero(*this);
    LoadedFile file = Load(kindZero ? kPathUserOptionInfo : kPathUserOptionInfoMat);
    // The base file steps in when the user's file does not load. A user file that loads but lacks
    // the record gives -1, with no second try.
    if (!file) file = Load(kindZero ? kPathOptionInfo : kPathOptionInfoMat);
    if (!file) return kStoreMissingData;
    const uint8_t* bytes = OptionRecordIn(file, record);
    if (bytes == nullptr) return -1;
    std::memcpy(out, bytes, vbhost::kOptionRecordSize);
    return 0;
}

void CPrinterInfo::GetEngineTable(uint8_t out[vbhost::kEngineTableSize]) const
{
    const LoadedFile& table = State().engineTable;
    if (!table || table.size < vbhost::kEngineTableSize) {
        std::memset(out, 0, vbhost::kEngineTableSize);
        return;
    }
    std::memcpy(out, table.data(), vbhost::kEngineTableSize);
}

int CPrinterInfo::GetPlaneCount() const
{
    const LoadedFile& table = State().engineTable;
    if (!table || table.size < vbhost::kEngineTableSize) return 0;
    // Taken as a signed byte, so a value of 0x80 or more would come out negative.
    return static_cast<int8_t>(table.data()[65]);
}

void CPrinterInfo::GetMediaRecord(int index, uint8_t out[vbhost::kMediaRecordSize]) const
{
    const StoreState& s = State();
    // out stays untouched for an index out of range, so a caller that may pass one has to fill it
    // beforehand.
    if (index < 0 || index >= s.mediaCount) return;
    const auto record = vbhost::MediaRecordBytes(s.mediaTable.bytes(), index);
    std::memcpy(out, record.data(), record.size());
}

int CPrinterInfo::GetMediaCount() const { return State().mediaCount; }

int16_t CPrinterInfo::GetMediaProfileIndex(int mediaIndex) const
{
    if (mediaIndex < 0 || mediaIndex >= kProfileIndexEntries) return 0;
    const StoreState& s = State();
    // The answer follows the current ink kind, so the same media index can give another number
    // once InkKind changes.
    const auto& table = InkKindZero(*this) ? s.profileIndexKind0 : s.profileIndexKind1;
    return table[static_cast<std::size_t>(mediaIndex)];
}

void CPrinterInfo::BuildMediaProfileIndex()
{
    StoreState& s = State();
    s.profileIndexKind0.fill(0);
    s.profileIndexKind1.fill(0);
    int16_t next0 = 1;
    int16_t next1 = 1;
    // The two kinds are numbered independently. Records with flags 1, 3 and 2 get 1, 2, 0 for kind
    // 0 and 0, 1, 2 for kind 1.
    for (int n = 0; n < s.mediaCount; ++n) {
        const uint8_t flags = vbhost::MediaRecordBytes(s.mediaTable.bytes(), n)[vbhost::kMediaProfileFlags];
        const auto i = static_cast<std::size_t>(n);
        if (flags & 1) s.profileIndexKind0[i] = next0++;
        if (flags & 2) s.profileIndexKind1[i] = next1++;
    }
}

int CPrinterInfo::UpdatePageRecord(const vbhost::PageRecord* page)
{
    StoreState& s = State();
    // Compared before the stored record is overwritten; the other way round the answer would
    // always be "no difference".
    const int differs = vbhost::PageRecordsDiffer(*page, s.page) ? 1 : 0;
    s.page = *page;
    return differs;
}

void CPrinterInfo::GetPageRecord(vbhost::PageRecord* out) const { *out = State().page; }

int CPrinterInfo::LoadPpd()
{
    // Cleared first, so that nothing from an earlier load remains.
    std::memset(&optionInfo_, 0, sizeof optionInfo_);
    const int result = LoadPrinterOptionInfo(&optionInfo_);
    // Runs even when the option load failed, and the answer is still that of the option load.
    LoadHiddenKeywords();
    return result;
}

int CPrinterInfo::GetPageSizeOptionText(int option, char* out) const
{
    char keyword[VB_OPTION_NAME_BYTES];
    for (int16_t g = 0; g < VB_OPTION_GROUPS; ++g) {
        // A group without a readable keyword is skipped, so it does not end the search.
        if (GetGroupKeyword(&optionInfo_, keyword, g) != 0) continue;
        if (std::string_view(keyword) != "*PageSize") continue;
        // Checked before the cast to 16 bits, where 65536 would turn into option 0.
        if (option < 0 || option >= VB_GROUP_OPTIONS) return -1;
        return GetOptionText(&optionInfo_, out, g, static_cast<int16_t>(option)) == 0 ? 0 : -1;
    }
    return -1;
}
