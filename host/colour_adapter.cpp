#include "host/colour_adapter.h"

#include "host/console_diagnostics.h"
#include "host/data_file_locator.h"
#include "host/export_guard.h"
#include "host/icc_header.h"
#include "host/job_parameter_store.h"
#include "host/module_state.h"
#include "host/profile_search.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace vbhost {
namespace {

constexpr int32_t kConvertKindTable = 0;
constexpr int32_t kConvertKindLeave = 2;
constexpr int32_t kConvertKindConvert = 3;
constexpr int32_t kConvertFlag = 255;
constexpr int16_t kCmykLinkIntent = 4;
constexpr int16_t kRgbRequestKind = 17;
constexpr int16_t kCmykRequestKind = 8;

bool IsCmykColourKind(int32_t kind) { return kind == 0 || kind == 2; }
bool IsRgbColourKind(int32_t kind) { return kind == 1 || (kind >= 4 && kind <= 7); }

// ---- Samples of a run ------------------------------------------------------

// Sample k of pixel i: four consecutive samples a pixel, or one a plane.
template <typename Sample, bool Planar>
uint8_t* SampleAt(uint8_t* const planes[4], int64_t i, int k)
{
    if constexpr (Planar)
        return planes[k] + i * static_cast<int64_t>(sizeof(Sample));
    else
        return planes[0] + (i * 4 + k) * static_cast<int64_t>(sizeof(Sample));
}

// The low byte of a sample (a 16-bit sample carries its value there).
template <typename Sample>
uint8_t LowByte(const uint8_t* p)
{
    if constexpr (sizeof(Sample) == 1) {
        return *p;
    } else {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<uint8_t>(v & 0xFF);
    }
}

template <typename Sample>
uint16_t SampleValue(const uint8_t* p)
{
    if constexpr (sizeof(Sample) == 1) {
        return *p;
    } else {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

template <typename Sample>
void StoreSample(uint8_t* p, uint16_t value)
{
    if constexpr (sizeof(Sample) == 1) {
        *p = static_cast<uint8_t>(value);
    } else {
        std::memcpy(p, &value, sizeof value);
    }
}

// ---- The sixteen adapters ----------------------------------------------------

struct AdapterCall {
    const ColourMatchingApi& api;
    LgoLink link;
    uint8_t* const* planes;
    int64_t count;
    std::vector<uint8_t>& scratch;
};

constexpr int64_t kChunkPixels = 2048;

// One adapter: the link's input is the four samples as they are (CMYK link)
// or the first three inverted (RGB link); CMYK output is stored as it is,
// three-sample output inverted with the fourth sample set to 0.
template <bool RgbLink, bool CmykOut, typename Sample, bool Planar>
struct Adapter {
    static constexpr int kIn = RgbLink ? 3 : 4;
    static constexpr int kOut = CmykOut ? 4 : 3;
    // Only the 8-bit planar adapters of the CMYK link stop at the first
    // pixel the library fails.
    static constexpr bool kStopsEarly = !RgbLink && sizeof(Sample) == 1 && Planar;

    static void Pack(uint8_t* const planes[4], int64_t i, uint8_t* in)
    {
        for (int k = 0; k < kIn; ++k) {
            const uint8_t v = LowByte<Sample>(SampleAt<Sample, Planar>(planes, i, k));
            in[k] = RgbLink ? static_cast<uint8_t>(255 - v) : v;
        }
    }

    static void Unpack(uint8_t* const planes[4], int64_t i, const uint8_t* out)
    {
        for (int k = 0; k < kOut; ++k) {
            const uint8_t v = CmykOut ? out[k] : static_cast<uint8_t>(255 - out[k]);
            StoreSample<Sample>(SampleAt<Sample, Planar>(planes, i, k), v);
        }
        if constexpr (!CmykOut) StoreSample<Sample>(SampleAt<Sample, Planar>(planes, i, 3), 0);
    }

    // One library call a pixel, as for a library that may fail on a pixel.
    static void PixelByPixel(const AdapterCall& c)
    {
        std::array<uint8_t, 4> in{};
        std::array<uint8_t, 4> out{};
        for (int64_t i = 0; i < c.count; ++i) {
            Pack(c.planes, i, in.data());
            const int16_t answer = c.api.matchColors(c.link, 1, in.data(), out.data(), 0, 0, 0, 0);
            if (answer != 0) {
                if (kStopsEarly) return;
                continue;  // a failed pixel keeps its samples
            }
            Unpack(c.planes, i, out.data());
        }
    }

    // The run in chunks, one call each: the same bytes as PixelByPixel for a
    // library that converts every pixel alike and never fails on one.
    static void InChunks(const AdapterCall& c)
    {
        std::array<uint8_t, 4 * kChunkPixels> in;
        std::array<uint8_t, 4 * kChunkPixels> out;
        for (int64_t start = 0; start < c.count; start += kChunkPixels) {
            const int64_t n = std::min(kChunkPixels, c.count - start);
            for (int64_t j = 0; j < n; ++j) Pack(c.planes, start + j, in.data() + j * kIn);
            const int16_t answer =
                c.api.matchColors(c.link, static_cast<int32_t>(n), in.data(), out.data(), 0, 0, 0, 0);
            if (answer != 0) {
                if (kStopsEarly) return;
                continue;
            }
            for (int64_t j = 0; j < n; ++j) Unpack(c.planes, start + j, out.data() + j * kOut);
        }
    }

    // Adapters 1 and 2: the run's own bytes are the library's input; the
    // whole run converts in one call through the scratch buffer.
    static void WholeRun(const AdapterCall& c)
    {
        // Four bytes a pixel whatever the output: a library whose output
        // differs from the media profile's header stays inside the buffer.
        const size_t bytes = static_cast<size_t>(c.count) * 4;
        if (c.scratch.size() < bytes) c.scratch.resize(bytes);
        uint8_t* data = c.planes[0];
        const int16_t answer =
            c.api.matchColors(c.link, static_cast<int32_t>(c.count), data, c.scratch.data(), 0, 0, 0, 0);
        if (answer != 0) return;  // nothing converted: the run keeps its bytes
        for (int64_t i = 0; i < c.count; ++i) Unpack(c.planes, i, c.scratch.data() + i * kOut);
    }

    // Adapters 9 and 10: the library reads the run's four-byte pixels with
    // their inversion and writes its answer over them in one call.
    static void InPlace(const AdapterCall& c)
    {
        uint8_t* data = c.planes[0];
        const int32_t flags = LGO_INVERT_IN | (CmykOut ? 0 : LGO_INVERT_OUT);
        if (c.api.matchColors(c.link, static_cast<int32_t>(c.count), data, data, 4, 4, flags, 0) != 0) {
            InChunks(c);  // a library that takes only packed pixels
            return;
        }
        if constexpr (!CmykOut)
            for (int64_t i = 0; i < c.count; ++i) data[i * 4 + 3] = 0;
    }

    static void Run(const AdapterCall& c)
    {
        if constexpr (!RgbLink && sizeof(Sample) == 1 && !Planar)
            WholeRun(c);
        else if (!c.api.wholeRuns)
            PixelByPixel(c);
        else if constexpr (RgbLink && sizeof(Sample) == 1 && !Planar)
            InPlace(c);
        else
            InChunks(c);
    }
};

using AdapterFn = void (*)(const AdapterCall&);

// In the order of MatchAdapterNumber.
constexpr std::array<AdapterFn, 16> kAdapters = {
    &Adapter<false, true, uint8_t, false>::Run,  &Adapter<false, false, uint8_t, false>::Run,
    &Adapter<false, true, uint8_t, true>::Run,   &Adapter<false, false, uint8_t, true>::Run,
    &Adapter<false, true, uint16_t, false>::Run, &Adapter<false, false, uint16_t, false>::Run,
    &Adapter<false, true, uint16_t, true>::Run,  &Adapter<false, false, uint16_t, true>::Run,
    &Adapter<true, true, uint8_t, false>::Run,   &Adapter<true, false, uint8_t, false>::Run,
    &Adapter<true, true, uint8_t, true>::Run,    &Adapter<true, false, uint8_t, true>::Run,
    &Adapter<true, true, uint16_t, false>::Run,  &Adapter<true, false, uint16_t, false>::Run,
    &Adapter<true, true, uint16_t, true>::Run,   &Adapter<true, false, uint16_t, true>::Run,
};

// ---- White replacement and tie-break -----------------------------------------

template <typename Sample>
int ReplaceWhiteOf(OcaRun& run)
{
    const bool interleaved = run.layout != 0;
    auto at = [&](int k) {
        return interleaved ? SampleAt<Sample, false>(run.planes, 0, k) : SampleAt<Sample, true>(run.planes, 0, k);
    };
    for (int k = 0; k < 3; ++k)
        if (SampleValue<Sample>(at(k)) != 255) return 0;
    for (int k = 0; k < 3; ++k) StoreSample<Sample>(at(k), 0);
    StoreSample<Sample>(at(3), 255);
    return 1;
}

template <typename Sample, bool Planar>
void SplitRun(OcaRun& run)
{
    for (int64_t i = 0; i < run.pixelCount; ++i) {
        uint8_t* third = SampleAt<Sample, Planar>(run.planes, i, 2);
        const uint16_t v = SampleValue<Sample>(third);
        if (v != 0 && v == SampleValue<Sample>(SampleAt<Sample, Planar>(run.planes, i, 3)))
            StoreSample<Sample>(third, static_cast<uint16_t>(v - 1));
    }
}

bool PlanesPresent(const OcaRun& run, bool interleaved)
{
    if (interleaved) return run.planes[0] != nullptr;
    return std::all_of(std::begin(run.planes), std::end(run.planes), [](const uint8_t* p) { return p != nullptr; });
}

bool IsCmykSpace(int32_t space) { return static_cast<uint32_t>(space) == kIccSpaceCmyk; }

// The string of a table, "" when the table has none.
int TableString(DataLocator& locator, int table, int id, std::string& out)
{
    out.clear();
    return locator.ReadString(table, static_cast<unsigned>(id), out);
}

}  // namespace

int MatchAdapterNumber(bool rgbLink, bool bits16, bool planar, bool cmykOutput)
{
    return 1 + (rgbLink ? 8 : 0) + (bits16 ? 4 : 0) + (planar ? 2 : 0) + (cmykOutput ? 0 : 1);
}

int ReplacePureWhite(OcaRun* run)
{
    if (run == nullptr || (run->colorKind != 1 && run->colorKind != 5) || run->pixelCount != 1) return 0;
    if (!PlanesPresent(*run, run->layout != 0)) return 0;
    if (run->bitsPerSample == 16) return ReplaceWhiteOf<uint16_t>(*run);
    return ReplaceWhiteOf<uint8_t>(*run);
}

void SplitEqualChannels(OcaRun* run)
{
    if (run == nullptr || run->conversionKind != kConvertKindConvert || run->noTieBreak != 0) return;
    const bool interleaved = run->layout != 0;
    if (!PlanesPresent(*run, interleaved)) return;
    if (run->bitsPerSample == 8) {
        interleaved ? SplitRun<uint8_t, false>(*run) : SplitRun<uint8_t, true>(*run);
    } else if (run->bitsPerSample == 16) {
        interleaved ? SplitRun<uint16_t, false>(*run) : SplitRun<uint16_t, true>(*run);
    }
}

// ---- CBackEnd_LogoSync -------------------------------------------------------

CBackEnd_LogoSync::CBackEnd_LogoSync(std::shared_ptr<StatusRecords> records, JobStore& store, DataLocator& locator,
                                     ColourMatchingApi api, std::unique_ptr<ColourMatchingLibrary> owner)
    : CBackEnd(std::move(records), store), store_(store), locator_(locator), api_(api), owner_(std::move(owner)),
      links_(std::make_unique<LogoSyncLinks>())
{
    CreateLinks(1, 1, 1, nullptr);
}

CBackEnd_LogoSync::~CBackEnd_LogoSync() { DisposeLinks(); }

void CBackEnd_LogoSync::DisposeLinks()
{
    for (LgoLink* link : {&links_->cmykLink, &links_->rgbLink}) {
        if (*link != nullptr && api_.disposeLink != nullptr) api_.disposeLink(*link);
        *link = nullptr;
    }
}

int CBackEnd_LogoSync::CheckUseProfile(const char* name, std::string& path) const
{
    if (name == nullptr) return -1;
    path.clear();
    const auto found = FindProfilePath(name, &path);
    if (!found) return 0;
    path = *found;
    return 1;
}

int CBackEnd_LogoSync::GetProfileName(int kind, int id, std::string& name)
{
    name.clear();
    if (kind != kNameCmyk && kind != kNameRgb && kind != kNameMedia) return 0;
    if (id == 0) return kColourProfileMissing;
    if (kind == kNameCmyk) return TableString(locator_, kCmykProfileTable, id, name);
    if (kind == kNameRgb) return TableString(locator_, kRgbProfileTable, id, name);
    const int32_t inkKind = store_.GetParam(JobParam::InkKind);
    if (inkKind != 1 && inkKind != 2 && inkKind != 11) return TableString(locator_, kMediaProfileTable, id, name);
    // Under these ink kinds the media's entry is "-" (no profile) or the
    // three-digit number of the name in the second table.
    std::string code;
    const int answer = TableString(locator_, kMediaProfileCodeTable, id, code);
    if (answer != 0 || code.empty() || code[0] == '-') return answer;
    if (code.size() < 3 || !std::all_of(code.begin(), code.begin() + 3, [](char ch) { return ch >= '0' && ch <= '9'; }))
        return -1;
    const int number = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return TableString(locator_, kMediaProfileNameTable, number, name);
}

int CBackEnd_LogoSync::ReadProfileHeader(const char* path, int kind)
{
    if (path == nullptr) return -1;
    vbp::File file = vbp::File::Open(path, vbp::OpenMode::Read);
    if (!file.IsOpen()) return -1;
    ProfileHeaderValues* target = kind == kHeaderRgb     ? &links_->rgb
                                  : kind == kHeaderCmyk  ? &links_->cmyk
                                  : kind == kHeaderMedia ? &links_->media
                                                         : nullptr;
    if (target == nullptr) return 1;
    std::array<uint8_t, kIccHeaderBytes> head{};
    const int64_t size = file.Size();
    if (size < 0 || !file.ReadAt(0, head)) return -1;
    const auto fields = ReadIccHeader(head, static_cast<uint64_t>(size));
    if (!fields) return -1;
    target->colourSpace = static_cast<int32_t>(fields->colourSpace);
    target->connectionSpace = static_cast<int32_t>(fields->connectionSpace);
    target->intent = static_cast<int32_t>(fields->intent);
    return 0;
}

int CBackEnd_LogoSync::CheckUseLUT(std::string& name) const
{
    if (name.size() < 4 || name[name.size() - 4] != '.') return -1;
    name.replace(name.size() - 3, 3, "lut");
    if (!IsPlainFileName(name)) return 0;
    const CDataFileLocator locator;
    const auto place = locator.MakePathWithName(kPathLutFolder, 0, name);
    if (!place) return 0;
    return vbp::File::Open(*place, vbp::OpenMode::Read).IsOpen() ? 1 : 0;
}

std::optional<int16_t> CBackEnd_LogoSync::BuildLink(bool rgb, int id, const std::string& mediaPath, int16_t intent,
                                                    bool colourMatch)
{
    std::string name;
    if (GetProfileName(rgb ? kNameRgb : kNameCmyk, id, name) == kColourProfileMissing) return std::nullopt;
    std::string path;
    if (CheckUseProfile(name.c_str(), path) != 1 || path.size() >= LGO_PATH_BYTES) return std::nullopt;
    if (colourMatch && CheckUseLUT(name) == 1) return std::nullopt;
    ReadProfileHeader(path.c_str(), rgb ? kHeaderRgb : kHeaderCmyk);

    int16_t answer = -1;  // the library or one of its entries is missing
    if (api_.complete()) {
        std::array<char, 2 * LGO_PATH_BYTES> paths{};
        std::memcpy(paths.data(), path.data(), path.size());
        std::memcpy(paths.data() + LGO_PATH_BYTES, mediaPath.data(), mediaPath.size());
        LgoLinkRequest request{};
        request.a = colourMatch ? 1 : 3;
        request.b = colourMatch ? 1 : 2;
        request.one = 1;
        request.c = rgb ? kRgbRequestKind : kCmykRequestKind;
        const int32_t options = api_.setOptions(api_.setOptions(0, 2, 0), 2, 0);
        LgoLink link = nullptr;
        const int32_t built = api_.profiles2DVL(0, 0, 2, paths.data(), &intent, options, &request, &link);
        if (built == 0) {
            (rgb ? links_->rgbLink : links_->cmykLink) = link;
            return 0;
        }
        answer = static_cast<int16_t>(built);
    }
    PrintConsoleError(rgb ? "RGB_NCWNewColorWorld Error = =%ld\n" : "CMYK_NCWNewColorWorld Error = =%ld\n",
                      static_cast<long>(answer));
    return answer;
}

int16_t CBackEnd_LogoSync::CreateLinks(int cmykId, int rgbId, int mediaId, ParamExchange*)
{
    const bool colourMatch = store_.GetParam(JobParam::ColorMatchFlag) != 0;
    DisposeLinks();

    std::string name;
    if (GetProfileName(kNameMedia, mediaId, name) == kColourProfileMissing) return kColourProfileMissing;
    std::string mediaPath;
    if (CheckUseProfile(name.c_str(), mediaPath) != 1) return kColourProfileMissing;
    // A path that does not fit the library's path field is no profile.
    if (mediaPath.size() >= LGO_PATH_BYTES) return kColourProfileMissing;
    // The media header tells the adapters the output; a profile whose header
    // does not read is not used.
    if (ReadProfileHeader(mediaPath.c_str(), kHeaderMedia) != 0) return kColourProfileMissing;

    const auto rgbIntent = static_cast<int16_t>(store_.GetParam(JobParam::IntentOption) & 0xFFFF);
    const int16_t rgbAnswer = BuildLink(true, rgbId, mediaPath, rgbIntent, colourMatch).value_or(0);
    // The CMYK link's answer is the final one; when its profile is skipped
    // the RGB link's stands.
    return BuildLink(false, cmykId, mediaPath, kCmykLinkIntent, colourMatch).value_or(rgbAnswer);
}

int CBackEnd_LogoSync::MatchColors(OcaRun* run, ParamExchange*)
{
    if (run == nullptr || run->conversionKind != kConvertKindConvert) return -1;
    const bool rgb = IsRgbColourKind(run->colorKind);
    if (!rgb && !IsCmykColourKind(run->colorKind)) return -1;
    const LgoLink link = rgb ? links_->rgbLink : links_->cmykLink;
    if (link == nullptr || api_.matchColors == nullptr) return -1;
    if (run->bitsPerSample != 8 && run->bitsPerSample != 16) return -1;
    const bool planar = run->layout != 1;
    if (!PlanesPresent(*run, !planar)) return -1;
    const int number =
        MatchAdapterNumber(rgb, run->bitsPerSample == 16, planar, IsCmykSpace(links_->media.colourSpace));
    const AdapterCall call{api_, link, run->planes, std::max<int64_t>(run->pixelCount, 0), scratch_};
    kAdapters[static_cast<size_t>(number - 1)](call);
    return 0;
}

int32_t CBackEnd_LogoSync::Adjust(OcaRun* run, ParamExchange* exchange)
{
    if (run == nullptr) return -1;
    // Kind 0 maps each byte through an identity table: the run stays as it is.
    if (run->conversionKind == kConvertKindTable || run->conversionKind == kConvertKindLeave) return 0;
    if (run->colorKind == 0 && run->pixelCount == 1) {
        // The single-pixel check reads byte 3 of the data (the fourth sample
        // of an 8-bit pixel) or the first byte of plane 3.
        const uint8_t* at =
            run->layout != 0 ? (run->planes[0] != nullptr ? run->planes[0] + 3 : nullptr) : run->planes[3];
        if (at != nullptr && (*at == 0 || *at == 255)) return 0;
    }
    if (run->convertFlag != kConvertFlag) return 0;

    if (exchange != nullptr && exchange->Get != nullptr && exchange->Set != nullptr) {
        int32_t ready = 0;
        exchange->Get(VB_SLOT_COLOR_LINKS_READY, &ready);
        if (ready == 0) {
            exchange->Set(VB_SLOT_COLOR_LINKS_READY, 1);
            const auto signature = static_cast<uint32_t>(run->signature);
            linkStatus_ = CreateLinks(static_cast<int>(signature & 0xFF), static_cast<int>((signature >> 8) & 0xFF),
                                      static_cast<int>(signature >> 16), exchange);
        }
    }
    if (store_.GetParam(JobParam::ColorMatchFlag) != 0 && ReplacePureWhite(run) == 1) return 0;
    if (linkStatus_ != 0) return 0;
    const int answer = MatchColors(run, exchange);
    SplitEqualChannels(run);
    return answer;
}

}  // namespace vbhost

extern "C" int32_t CSOCAAdjust(OcaRun* run, ParamExchange* exchange)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        vbhost::ModuleState& m = vbhost::Module();
        auto* adapter = dynamic_cast<vbhost::CBackEnd_LogoSync*>(m.colourAdapter.get());
        if (adapter == nullptr) return -1;
        if (exchange == nullptr && m.exchange) exchange = m.exchange->exchange();
        return adapter->Adjust(run, exchange);
    });
}
