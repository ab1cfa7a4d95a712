/*
 * Builds the byte sequences that frame a printer job and its pages, and sends them through the
 * sink's WriteData. A sequence first takes a snapshot of job parameters, media, options and page,
 * computes its values from that, then runs small emitters in a fixed order, and a checked failure
 * stops the ones after it. The two-letter remote commands go out only between entering and leaving
 * remote mode, so an emitter's place in a sequence matters. Job set-up comes first, page set-up
 * and a form feed frame a page, and the end or abort sequence closes the job.
 */
#include "host/printer_commands.h"

#include "host/byte_fields.h"
#include "host/job_parameter_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vbhost {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int32_t kUnitBase = 2880;

// A float truncated toward zero; values beyond int32 (and NaN) are held at
// the nearest end instead of being undefined.
int32_t Truncate(double value)
{
    // NaN is tested first because it compares false with both limits and would otherwise reach the
    // cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The product as 32-bit code computes it: wrapping, then signed.
int32_t Product32(int32_t a, int32_t b)
{
    // Multiplying as unsigned makes overflow wrap modulo 2^32; a signed overflow would be
    // undefined behaviour.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Keeps the low eight bits, so 256 becomes 0 and -1 becomes 255.
uint8_t Low(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

// Runs the commands of a sequence until one fails.
class Chain {
public:
    // Runs cmd unless an earlier command failed; answers whether to go on.
    template <class Cmd>
    Chain& Then(Cmd&& cmd)
    {
        if (!stopped_) {
            // The failing answer stays in answer_, as later calls no longer run their command, and
            // the caller gets the code of the first checked failure.
            answer_ = cmd();
            stopped_ = CommandFailed(answer_);
        }
        return *this;
    }
    // Runs cmd (unless stopped) without examining its answer.
    template <class Cmd>
    Chain& Unchecked(Cmd&& cmd)
    {
        // The command is still skipped after an earlier failure; only its own answer is dropped,
        // and answer_ keeps the value of the last checked command.
        if (!stopped_) cmd();
        return *this;
    }
    // The answer of the last command run through Then, or 0 when none ran.
    int answer() const { return answer_; }

private:
    int answer_ = 0;
    bool stopped_ = false;
};

// Only -4 to -1 have settings of their own; 0, positive values and anything below -4 all give 51.
uint8_t SuctionSetting(int8_t suction)
{
    switch (suction) {
    case -4: return 4;
    case -3: return 6;
    case -2: return 16;
    case -1: return 26;
    default: return 51;
    }
}

// Shifts 2 and 3 down to 1 and 2; every other value, 1 included, gives 0. The AC command derives
// its value from the same parameter by a different rule.
uint8_t AutoCutSetting(uint8_t autoCut) { return autoCut == 2 ? 1 : autoCut == 3 ? 2 : 0; }

struct CutSettings {
    uint8_t x;
    uint8_t y;
};
// x is sent as SN 128 and y as SN 129. Methods 2 and 3 share y = 150 and differ only in x; an
// unknown method gives zeros for both.
CutSettings CutSettingsOf(int8_t cutMethod)
{
    switch (cutMethod) {
    case 1: return {2, 0};
    case 2: return {1, 150};
    case 3: return {2, 150};
    default: return {0, 0};
    }
}

}  // namespace

OptionRecord LookupOptionRecord(int mediaIndex)
{
    // The store's tables are module-wide: any instance reads them.
    const auto info = std::make_unique<CPrinterInfo>();
    const int profile = info->GetMediaProfileIndex(mediaIndex);
    std::array<uint8_t, kOptionRecordSize> bytes{};
    // Profile numbers count from 1 and 0 means none, while the record index counts from 0, so
    // profile 1 reads record 0. A missing profile or a failed read gives a default record.
    if (profile <= 0 || info->GetOptionRecord(profile - 1, bytes.data()) != 0) return {};
    return DecodeOptionRecord(bytes);
}

JobFrameInputs GatherJobFrameInputs(const JobStore& store, const ParamExchange* exchange, const OptionLookup& option)
{
    JobFrameInputs in;
    in.inputSlot = Low(store.GetParam(0));
    in.biDirectional = Low(store.GetParam(5));
    in.autoCut = Low(store.GetParam(6));
    in.param9 = Low(store.GetParam(9));
    // The cast back to int8_t restores the sign: a stored 255 or -1 becomes -1, which the "> 0"
    // tests then treat as not marginless.
    in.marginMode = static_cast<int8_t>(Low(store.GetParam(12)));
    const int mediaIndex = store.GetParam(kParamMediaIndex);
    // An empty lookup is allowed and leaves the option record at its defaults.
    if (option) in.option = option(mediaIndex);
    MediaRecord media;
    // Without a media record the factors and paper codes keep their initial values, since the
    // lookup leaves its output untouched.
    if (store.GetMediaRecord(mediaIndex, media)) {
        in.dotFactorX = media.dotFactorX;
        in.lineFactorY = media.lineFactorY;
        in.paperCodeRoll = media.paperCodeRoll;
        in.paperCodeOther = media.paperCodeOther;
    }
    in.page = store.GetPageRecord();
    // The host's page size is optional; its two fields are used only for marginless pages.
    if (exchange != nullptr && exchange->pageSize != nullptr) {
        in.hostWidth = exchange->pageSize->width;
        in.hostLength = exchange->pageSize->length;
    }
    return in;
}

PrinterCommands::PrinterCommands(ByteSink& sink, InputSource inputs) : sink_(sink), inputs_(std::move(inputs)) {}

// The lambda keeps a reference to the store, so the store must outlive this object. Inputs are
// gathered at each call, not here, so every page set-up sees the page record stored at that
// moment.
PrinterCommands::PrinterCommands(ByteSink& sink, const JobStore& store)
    : sink_(sink),
      inputs_([&store](ParamExchange* exchange) { return GatherJobFrameInputs(store, exchange, LookupOptionRecord); })
{}

int PrinterCommands::WritePrinterCommand(const uint8_t* bytes, uint32_t length)
{
    return sink_.WriteData(bytes, length);
}

int PrinterCommands::WritePrinterCommand(std::span<const uint8_t> bytes)
{
    return WritePrinterCommand(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// ---- Emitters --------------------------------------------------------------

int PrinterCommands::CmdPreamble()
{
    const std::vector<uint8_t> bytes(kPreambleBytes, 0x11);
    // The write's answer is dropped, so a failure here does not stop the sequence; the reset that
    // follows is the first command whose answer counts.
    WritePrinterCommand(bytes);
    return 0;
}

int PrinterCommands::CmdReset()
{
    const uint8_t bytes[] = {kEsc, '@'};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::EnterRemoteMode()
{
    // The count 8 covers the zero byte and the seven characters of REMOTE1, so it must change with
    // the text.
    const uint8_t bytes[] = {kEsc, '(', 'R', 0x08, 0x00, 0x00, 'R', 'E', 'M', 'O', 'T', 'E', '1'};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::ExitRemoteMode()
{
    const uint8_t bytes[] = {kEsc, 0x00, 0x00, 0x00};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdGraphicsMode()
{
    const uint8_t bytes[] = {kEsc, '(', 'G', 0x01, 0x00, 0x01};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdSetUnit(int32_t a, int32_t b)
{
    // A zero resolution or factor would divide by zero: the unit cannot be
    // sent, and the page set-up stops here.
    if (a == 0 || b == 0) return -1;
    // Both values are divisors of 2880: 720 gives 4 and 1440 gives 2. The quotient must fit one
    // byte, which holds from 12 (240) upwards, and a value above 2880 gives 0.
    const uint8_t pv = Low(kUnitBase / b);
    const uint8_t h = Low(kUnitBase / a);
    // The last two bytes are 2880 itself, low byte first (0x0B40), so they must stay in step with
    // kUnitBase. The vertical quotient is sent twice, the horizontal one once.
    const uint8_t bytes[] = {kEsc, '(', 'U', 0x05, 0x00, pv, pv, h, 0x40, 0x0B};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdDirection(int32_t a)
{
    // The sense is inverted: a parameter of 0 sends '1', anything else sends '0'. These are ASCII
    // digits, not binary values.
    const uint8_t bytes[] = {kEsc, 'U', static_cast<uint8_t>(Low(a) == 0 ? '1' : '0')};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdPageLength(int32_t a, int32_t b)
{
    uint8_t bytes[] = {kEsc, '(', 'C', 0x04, 0x00, 0, 0, 0, 0};
    // a is units per inch and b a length in points, 72 to the inch: 720 and 842 give 606240 / 72 =
    // 8420 units. Multiplying before dividing keeps the fraction that dividing first would lose.
    StoreLeI32(bytes + 5, Product32(a, b) / 72);
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdPageFormat(int32_t top, int32_t bottom)
{
    uint8_t bytes[] = {kEsc, '(', 'c', 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    StoreLeI32(bytes + 5, top);
    StoreLeI32(bytes + 9, bottom);
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdPaperSize(int32_t w, int32_t l)
{
    uint8_t bytes[] = {kEsc, '(', 'S', 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    StoreLeI32(bytes + 5, w);
    StoreLeI32(bytes + 9, l);
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdColorMode(uint8_t a)
{
    const uint8_t bytes[] = {kEsc, '(', 'K', 0x02, 0x00, 0x00, a};
    // The answer is not passed on, so page set-up reports success here even if this write failed.
    WritePrinterCommand(bytes);
    return 0;
}

int PrinterCommands::CmdFormFeed()
{
    const uint8_t bytes[] = {0x0C};
    return WritePrinterCommand(bytes);
}

namespace {

// {letter, letter, length, 0, prefix..., name..., terminator}: the JS, JU
// and JH commands. A name longer than the one-byte length allows is cut.
struct NamedCommand {
    // Four header bytes plus the largest payload a one-byte length can state. Zero-filling
    // supplies the fourth header byte and the optional terminator.
    std::array<uint8_t, 4 + 255> bytes{};
    std::size_t size = 0;
    std::span<const uint8_t> view() const { return std::span(bytes).first(size); }
};

NamedCommand NamedRemote(char c1, char c2, std::span<const uint8_t> prefix, std::string_view name, bool terminate)
{
    const std::size_t fixed = prefix.size() + (terminate ? 1 : 0);
    // Room for the prefix and terminator is taken off first, so n never exceeds 255: JS has 3 + 1
    // fixed bytes and keeps up to 251 characters, JH has 6 and keeps 249.
    name = name.substr(0, 255 - fixed);
    const std::size_t n = fixed + name.size();
    NamedCommand c;
    c.bytes[0] = static_cast<uint8_t>(c1);
    c.bytes[1] = static_cast<uint8_t>(c2);
    c.bytes[2] = static_cast<uint8_t>(n);
    const auto end = std::copy(prefix.begin(), prefix.end(), c.bytes.begin() + 4);
    std::copy(name.begin(), name.end(), end);  // the terminator is already 0
    // The stated length leaves out the four header bytes: a five-character JS name gives n = 9 and
    // 13 bytes in all.
    c.size = 4 + n;
    return c;
}

}  // namespace

int PrinterCommands::CmdRemoteJS(std::string_view name)
{
    const uint8_t prefix[] = {0, 0, 0};
    // The view points into a temporary that lives until the end of this statement, so the bytes
    // must be written here and not kept as a span.
    WritePrinterCommand(NamedRemote('J', 'S', prefix, name, true).view());
    return 0;
}

int PrinterCommands::CmdRemoteJU(std::string_view name)
{
    const uint8_t prefix[] = {0, 0, 0};
    WritePrinterCommand(NamedRemote('J', 'U', prefix, name, false).view());
    return 0;
}

int PrinterCommands::CmdRemoteJH(std::string_view name)
{
    const uint8_t prefix[] = {0, 2, 0, 0, 0, 0};
    const int answer = WritePrinterCommand(NamedRemote('J', 'H', prefix, name, false).view());
    // Only the upper 16 bits of the answer survive: -1 becomes -65536 and stays nonzero, while a
    // small positive code becomes 0.
    return static_cast<int>(static_cast<unsigned>(answer) & 0xFFFF0000u);
}

int PrinterCommands::CmdRemoteJE()
{
    const uint8_t bytes[] = {'J', 'E', 0x01, 0x00, 0x00};
    WritePrinterCommand(bytes);
    return 0;
}

int PrinterCommands::CmdRemoteIR(uint8_t a)
{
    const uint8_t bytes[] = {'I', 'R', 0x02, 0x00, 0x00, a};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteSN(uint8_t a, uint8_t b)
{
    const uint8_t bytes[] = {'S', 'N', 0x03, 0x00, 0x00, a, b};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteEX5(uint8_t a)
{
    // The count 6 covers four zeros, the selector 5 and the value; CmdRemoteEX20 differs only in
    // its selector, 0x14 (20).
    const uint8_t bytes[] = {'E', 'X', 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, a};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteEX20(uint8_t a)
{
    const uint8_t bytes[] = {'E', 'X', 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, a};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteFP(uint8_t a, uint8_t b)
{
    const uint8_t bytes[] = {'F', 'P', 0x03, 0x00, 0x00, a, b};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteDR(uint8_t a, int8_t b)
{
    // The value is scaled by 100 and sent low byte first: 5 gives 500, sent as 244 and 1 (1 * 256
    // + 244).
    const int v = b * 100;
    const uint8_t lo = Low(v % 256);
    const uint8_t hi = Low(v / 256);
    const uint8_t bytes[] = {'D', 'R', 0x04, 0x00, 0x00, a, lo, hi};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteIK(uint8_t a)
{
    const uint8_t bytes[] = {'I', 'K', 0x02, 0x00, 0x00, a};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteAC(uint8_t a)
{
    const uint8_t bytes[] = {'A', 'C', 0x02, 0x00, 0x00, a};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemotePH(uint8_t a)
{
    const uint8_t bytes[] = {'P', 'H', 0x02, 0x00, 0x00, a};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemoteLD()
{
    const uint8_t bytes[] = {'L', 'D', 0x00, 0x00};
    return WritePrinterCommand(bytes);
}

int PrinterCommands::CmdRemotePP(uint8_t a, uint8_t b)
{
    const uint8_t bytes[] = {'P', 'P', 0x03, 0x00, 0x00, a, b};
    return WritePrinterCommand(bytes);
}

// ---- Sequences -------------------------------------------------------------

int PrinterCommands::InitPrinterCommand(ParamExchange* exchange) { return InitPrinterCommand(inputs_(exchange)); }
// Inputs are gathered anew here, not reused from the job set-up, so a page size that changed
// between pages takes effect.
int PrinterCommands::StartPrinterCommand(ParamExchange* exchange) { return StartPrinterCommand(inputs_(exchange)); }

int PrinterCommands::InitPrinterCommand(const JobFrameInputs& in)
{
    const OptionRecord& o = in.option;
    const uint8_t slot = in.inputSlot;
    // Slots 1 and 3 take the roll paper code; all others take the other code, and only they can
    // have their thickness replaced below.
    const bool rollPaper = slot == 1 || slot == 3;
    int8_t thickness = o.paperThickness;
    if (!rollPaper && (in.paperCodeOther == 20 || in.paperCodeOther == 21)) thickness = 4;
    if (!rollPaper && in.paperCodeOther == 52) thickness = 3;
    const uint8_t paperCode = Low(rollPaper ? in.paperCodeRoll : in.paperCodeOther);
    const CutSettings cut = CutSettingsOf(o.cutMethod);
    // Automatic cut wins over parameter 9: any nonzero autoCut gives 1, and only with autoCut at 0
    // does a param9 of 1 give 2.
    const uint8_t autoCutAc = in.autoCut != 0 ? 1 : in.param9 == 1 ? 2 : 0;

    // Each lambda runs inside its Then call, so the order of the links is the order on the wire.
    Chain chain;
    chain.Then([&] { return CmdPreamble(); })
        .Then([&] { return CmdReset(); })
        .Then([&] { return EnterRemoteMode(); })
        .Then([&] { return CmdRemoteJS(kJobName); })
        .Then([&] { return CmdRemoteJU(kJobUser); })
        .Then([&] { return CmdRemoteJH(kJobUser); })
        .Then([&] { return CmdRemoteIR(3); })
        .Then([&] { return CmdRemoteSN(176, paperCode); })
        .Then([&] { return CmdRemoteSN(1, static_cast<uint8_t>(o.platenGap)); })
        .Then([&] { return CmdRemoteSN(8, 0); })
        .Then([&] { return CmdRemoteSN(2, 0); })
        .Then([&] { return CmdRemoteSN(3, 0); })
        .Then([&] { return CmdRemoteSN(4, 0); })
        .Then([&] { return CmdRemoteSN(5, SuctionSetting(o.paperSuction)); })
        .Then([&] { return CmdRemoteSN(9, 0); })
        .Then([&] { return CmdRemoteSN(130, Low(o.feedAdjustment + 71)); })
        .Then([&] { return CmdRemoteSN(132, AutoCutSetting(in.autoCut)); })
        .Then([&] { return CmdRemoteSN(133, static_cast<uint8_t>(o.feedRollerType)); })
        .Then([&] { return CmdRemoteSN(128, cut.x); })
        .Then([&] { return CmdRemoteSN(129, cut.y); })
        .Then([&] { return CmdRemoteSN(7, 0); })
        .Then([&] { return CmdRemoteEX5(slot == 2 ? 1 : 0); })
        .Then([&] { return in.marginMode > 0 ? CmdRemoteFP(0xD5, 0xFF) : CmdRemoteFP(0, 0); })
        .Then([&] { return CmdRemoteDR(64, o.dryingTime); })
        .Then([&] { return CmdRemoteDR(1, 0); })
        .Then([&] { return CmdRemoteIK(65); })
        .Then([&] { return CmdRemoteEX20(in.param9 == 1 ? 1 : 0); })
        .Then([&] { return CmdRemoteAC(autoCutAc); })
        .Then([&] { return CmdRemoteAC(64); })
        .Then([&] { return CmdRemotePH(static_cast<uint8_t>(thickness)); })
        .Then([&] {
            // Slots 0 and 2 share one paper path setting. An unknown slot sends nothing and
            // answers 0.
            switch (slot) {
            case 3: return CmdRemotePP(1, 0xFF);
            case 1: return CmdRemotePP(2, 0);
            case 0:
            case 2: return CmdRemotePP(3, 1);
            default: return 0;
            }
        })
        .Then([&] { return ExitRemoteMode(); });
    return chain.answer();
}

int PrinterCommands::StartPrinterCommand(const JobFrameInputs& in)
{
    const PageRecord& page = in.page;
    const int32_t h = in.dotFactorX;
    const int32_t v = in.lineFactorY;
    // Units per inch are the page resolution times the media's factor: 360 dpi with a factor of 2
    // gives 720. The fraction of the resolution is cut off before multiplying.
    const int32_t unitH = Product32(h, Truncate(page.resolutionX));
    const int32_t unitV = Product32(v, Truncate(page.resolutionY));
    const bool marginless = in.marginMode > 0;
    const uint8_t slot = in.inputSlot;

    int32_t length = Truncate(page.mediaHeight);
    // For marginless pages the length comes from the host's size, and slots other than 0 and 2 get
    // 22 more: a host length of 792 gives 784 + 22 = 806. The paper size below leaves out the 22.
    if (marginless) length = Truncate(in.hostLength - 8.0) + ((slot != 0 && slot != 2) ? 22 : 0);
    // The top margin is 45/360 inch: 720 units give 2 * 45 = 90. The division comes first, so
    // units below 360 give 0.
    const int32_t top = marginless ? 0 : Product32(unitV / 360, 45);
    // The bottom is the top plus the image height in units: 3960 rows with a factor of 2 from a
    // top of 90 give 8010.
    const int32_t bottom = top + Product32(v, page.pixelHeight);
    // Units per point, used to turn both paper dimensions into units: 720 / 72 = 10, so a width of
    // 612 points becomes 6120.
    const int32_t f = unitV / 72;
    const int32_t width =
        marginless ? Product32(Truncate(in.hostWidth - 9.0), f) : Product32(Truncate(page.mediaWidth), f);
    const int32_t paperLength =
        marginless ? Product32(Truncate(in.hostLength - 8.0), f) : Product32(Truncate(page.mediaHeight), f);

    Chain chain;
    chain.Then([&] { return CmdGraphicsMode(); })
        .Then([&] { return CmdSetUnit(unitH, unitV); })
        .Unchecked([&] { return CmdDirection(in.biDirectional); })
        .Then([&] { return CmdPageLength(unitV, length); })
        .Then([&] { return CmdPageFormat(top, bottom); })
        .Then([&] { return CmdPaperSize(width, paperLength); })
        .Then([&] { return CmdColorMode(page.colorModel != 0 ? 2 : 1); });
    return chain.answer();
}

int PrinterCommands::EndPageCommand(ParamExchange*)
{
    // Clears the low 16 bits of the answer just as the JH command does, so callers see 0 or a
    // value with only upper bits set.
    return static_cast<int>(static_cast<unsigned>(CmdFormFeed()) & 0xFFFF0000u);
}

int PrinterCommands::EndJobCommand(ParamExchange*)
{
    Chain chain;
    // A failed reset does not keep the closing commands from being tried; from entering remote
    // mode onwards each answer is checked.
    chain.Unchecked([&] { return CmdReset(); })
        .Then([&] { return EnterRemoteMode(); })
        .Then([&] { return CmdRemoteIR(2); })
        .Then([&] { return CmdRemoteJE(); })
        .Then([&] { return CmdRemoteLD(); })
        .Then([&] { return ExitRemoteMode(); });
    return chain.answer();
}

int PrinterCommands::AbortJobCommand(ParamExchange*)
{
    Chain chain;
    // Here the reset is checked, unlike at a normal job end. AC 65 goes out in a remote block of
    // its own because the form feed is not a remote command: remote mode is left for it and
    // entered again to close the job.
    chain.Then([&] { return CmdReset(); })
        .Then([&] { return EnterRemoteMode(); })
        .Then([&] { return CmdRemoteAC(65); })
        .Then([&] { return ExitRemoteMode(); })
        .Unchecked([&] { return CmdFormFeed(); })
        .Then([&] { return EnterRemoteMode(); })
        .Then([&] { return CmdRemoteIR(2); })
        .Then([&] { return CmdRemoteJE(); })
        .Then([&] { return CmdRemoteLD(); })
        .Then([&] { return ExitRemoteMode(); });
    return chain.answer();
}

}  // namespace vbhost
