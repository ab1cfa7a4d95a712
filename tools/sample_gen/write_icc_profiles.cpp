// The ICC profiles of the sample printer, in "Color\icc\" of the printer
// folder under the names of the string tables 6000 to 6003 and 6011:
// - the source profiles are widely used ones that Debian ships, copied as
//   they are (the sRGB and wide-gamut RGB profiles, and a coated press CMYK
//   profile);
// - one printer profile per media name and ink kind, made with Little CMS 2.
//   Its PCS to CMYK table is the sample printer's own separation of the
//   colour the PCS value shows in sRGB, so that a colour converted through
//   the profile gets the inks the sample RGB colour table gives it; its CMYK
//   to PCS table answers, for each ink set, the colour whose separation
//   comes nearest to it.
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sample_gen/sample_separation.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

struct SourceProfile {
    std::string_view name;  // the name the string tables give
    std::string_view installed;
};

// Installed by the dependency step (colord-data, libgs-common).
constexpr SourceProfile kSourceProfiles[] = {
    {"VB_sRGB.icc", "/usr/share/color/icc/colord/sRGB.icc"},
    {"VB_WideGamutRGB.icc", "/usr/share/color/icc/colord/WideGamutRGB.icc"},
    {"VB_CMYK_Coated.icc", "/usr/share/color/icc/ghostscript/default_cmyk.icc"},
};

constexpr int kPcsToInkNodes = 33;
constexpr int kInkToPcsNodes = 9;

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;
struct PipelineDeleter {
    void operator()(cmsPipeline* p) const { cmsPipelineFree(p); }
};
using Pipeline = std::unique_ptr<cmsPipeline, PipelineDeleter>;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// sRGB (0..1) and Lab (D50) through Little CMS's built-in sRGB profile.
struct SrgbSpace {
    Profile srgb{cmsCreate_sRGBProfile()};
    Profile lab{cmsCreateLab4Profile(nullptr)};
    Transform toLab{cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)};
    Transform fromLab{cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)};
};

// The PCS to CMYK table spaces its lightness nodes by the square root of
// the lightness, so the dark end, where sRGB values change fastest, gets
// nodes close together: its input curve is this gamma, and the sampler
// undoes it.
constexpr double kLightnessGamma = 0.5;

// PCS (Lab, 16-bit encoding of version 2 profiles) to CMYK: the separation
// of the sRGB colour.
int SamplePcsToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto& space = *static_cast<SrgbSpace*>(cargo);
    const double t = in[0] / 65535.0;
    const std::array<cmsUInt16Number, 3> encoded{
        static_cast<cmsUInt16Number>(std::lround(65535.0 * std::pow(t, 1.0 / kLightnessGamma))), in[1], in[2]};
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, encoded.data());
    std::array<double, 3> rgb{};
    cmsDoTransform(space.fromLab.get(), &lab, rgb.data(), 1);
    const SeparatedCmyk ink = SeparateRgb(Clamp01(rgb[0]), Clamp01(rgb[1]), Clamp01(rgb[2]));
    for (const auto& [i, v] : {std::pair{0, ink.c}, {1, ink.m}, {2, ink.y}, {3, ink.k}})
        out[i] = static_cast<cmsUInt16Number>(std::lround(65535.0 * Clamp01(v)));
    return 1;
}

// CMYK to PCS: the colour whose separation is nearest to the ink set, found
// on a coarse grid of colours and refined by shrinking steps.
struct InkToPcsSearch {
    SrgbSpace* space = nullptr;
    static constexpr int kCoarse = 17;
    std::vector<SeparatedCmyk> coarse;

    explicit InkToPcsSearch(SrgbSpace& s) : space(&s)
    {
        for (int r = 0; r < kCoarse; ++r)
            for (int g = 0; g < kCoarse; ++g)
                for (int b = 0; b < kCoarse; ++b)
                    coarse.push_back(
                        SeparateRgb(r / double(kCoarse - 1), g / double(kCoarse - 1), b / double(kCoarse - 1)));
    }

    static double Distance(const SeparatedCmyk& a, const std::array<double, 4>& t)
    {
        const double dc = a.c - t[0], dm = a.m - t[1], dy = a.y - t[2], dk = a.k - t[3];
        return dc * dc + dm * dm + dy * dy + dk * dk;
    }

    std::array<double, 3> Nearest(const std::array<double, 4>& target) const
    {
        size_t best = 0;
        for (size_t i = 1; i < coarse.size(); ++i)
            if (Distance(coarse[i], target) < Distance(coarse[best], target)) best = i;
        std::array<double, 3> rgb{double(best / (kCoarse * kCoarse)) / (kCoarse - 1),
                                  double(best / kCoarse % kCoarse) / (kCoarse - 1),
                                  double(best % kCoarse) / (kCoarse - 1)};
        auto cost = [&](const std::array<double, 3>& p) { return Distance(SeparateRgb(p[0], p[1], p[2]), target); };
        double now = cost(rgb);
        for (double step = 1.0 / (kCoarse - 1); step > 1e-4; step /= 2)
            for (bool moved = true; moved;) {
                moved = false;
                for (int axis = 0; axis < 3; ++axis)
                    for (const double d : {-step, step}) {
                        auto trial = rgb;
                        trial[axis] = Clamp01(trial[axis] + d);
                        if (const double c = cost(trial); c < now - 1e-12) {
                            rgb = trial;
                            now = c;
                            moved = true;
                        }
                    }
            }
        return rgb;
    }
};

int SampleInkToPcs(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto& search = *static_cast<InkToPcsSearch*>(cargo);
    const std::array<double, 4> ink{in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    const std::array<double, 3> rgb = search.Nearest(ink);
    cmsCIELab lab;
    cmsDoTransform(search.space->toLab.get(), rgb.data(), &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

// Input curves, table, output curves: the shape a 16-bit lut tag stores.
// The input curves are the identity, except that a lightness gamma other
// than 1 shapes the first input.
Pipeline TablePipeline(int inputs, int outputs, int nodes, cmsSAMPLER16 sampler, void* cargo, double firstGamma)
{
    Pipeline p(cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputs), static_cast<cmsUInt32Number>(outputs)));
    cmsStage* table =
        cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(nodes), static_cast<cmsUInt32Number>(inputs),
                               static_cast<cmsUInt32Number>(outputs), nullptr);
    if (!p || table == nullptr || !cmsStageSampleCLut16bit(table, sampler, cargo, 0))
        throw std::runtime_error("cannot build a profile table");
    std::vector<cmsToneCurve*> curves;
    // Tabulated: a 16-bit lut tag stores its curves as tables.
    constexpr int kCurveEntries = 1024;
    for (int i = 0; i < inputs; ++i) {
        std::vector<cmsUInt16Number> values(kCurveEntries);
        for (int e = 0; e < kCurveEntries; ++e)
            values[e] = static_cast<cmsUInt16Number>(
                std::lround(65535.0 * std::pow(e / double(kCurveEntries - 1), i == 0 ? firstGamma : 1.0)));
        curves.push_back(cmsBuildTabulatedToneCurve16(nullptr, kCurveEntries, values.data()));
    }
    cmsPipelineInsertStage(p.get(), cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(inputs), curves.data()));
    for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
    cmsPipelineInsertStage(p.get(), cmsAT_END, table);
    cmsPipelineInsertStage(p.get(), cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(outputs), nullptr));
    return p;
}

void WriteText(cmsHPROFILE profile, cmsTagSignature tag, const std::string& text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text.c_str());
    cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
}

std::vector<uint8_t> PrinterProfile(const std::string& description, const cmsPipeline& inkToPcs,
                                    const cmsPipeline& pcsToInk)
{
    const Profile profile(cmsCreateProfilePlaceholder(nullptr));
    cmsHPROFILE p = profile.get();
    // Version 2: the perceptual intent keeps the printer's own black rather
    // than the reference black of version 4 profiles.
    cmsSetProfileVersion(p, 2.4);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
    WriteText(p, cmsSigProfileDescriptionTag, description);
    WriteText(p, cmsSigCopyrightTag, "No copyright, use freely");
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsWriteTag(p, cmsSigAToB0Tag, &inkToPcs);
    cmsWriteTag(p, cmsSigBToA0Tag, &pcsToInk);
    // Every intent uses the same tables.
    for (const auto tag : {cmsSigAToB1Tag, cmsSigAToB2Tag}) cmsLinkTag(p, tag, cmsSigAToB0Tag);
    for (const auto tag : {cmsSigBToA1Tag, cmsSigBToA2Tag}) cmsLinkTag(p, tag, cmsSigBToA0Tag);
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(p, nullptr, &size)) throw std::runtime_error("cannot size a printer profile");
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(p, bytes.data(), &size)) throw std::runtime_error("cannot write a printer profile");
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> ReadInstalled(std::string_view path)
{
    std::ifstream in{std::string(path), std::ios::binary};
    if (!in) throw std::runtime_error("missing installed profile " + std::string(path));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteIccProfiles(const SamplePrinter& printer, const SampleFolders& folders)
{
    for (const auto& source : kSourceProfiles) {
        const auto bytes = ReadInstalled(source.installed);
        WriteSampleFile(folders.InPrinter("Color\\icc\\" + std::string(source.name)), bytes);
    }

    SrgbSpace space;
    if (!space.toLab || !space.fromLab) throw std::runtime_error("no sRGB transform");
    InkToPcsSearch search(space);
    const Pipeline pcsToInk = TablePipeline(3, 4, kPcsToInkNodes, &SamplePcsToInk, &space, kLightnessGamma);
    const Pipeline inkToPcs = TablePipeline(4, 3, kInkToPcsNodes, &SampleInkToPcs, &search, 1.0);

    std::set<std::string> written;
    for (const auto& media : printer.media)
        for (const bool other : {false, true}) {
            if ((media.profileFlags & (other ? 2 : 1)) == 0) continue;
            const std::string name = MediaProfileName(media, other);
            if (!written.insert(name).second) continue;
            const std::string description = std::string(printer.modelName) + " " + std::string(media.translation) +
                                            (other ? " (matte black)" : " (photo black)");
            WriteSampleFile(folders.InPrinter("Color\\icc\\" + name),
                            PrinterProfile(description, *inkToPcs, *pcsToInk));
        }
}

// Seeds of the ICC header fuzz target: a source profile whole, the header
// of a printer profile alone (it states more bytes than it has), and a
// header cut short.
void WriteIccHeaderSeeds(const SamplePrinter& printer, const SampleFolders& folders)
{
    const auto source = ReadInstalled(kSourceProfiles[0].installed);
    WriteFuzzSeed(folders, "icc_header", "source-profile", source);
    const auto printerProfile =
        ReadInstalled(folders.InPrinter("Color\\icc\\" + MediaProfileName(printer.media[0], false)).string());
    const std::vector<uint8_t> head(printerProfile.begin(), printerProfile.begin() + 128);
    WriteFuzzSeed(folders, "icc_header", "printer-header", head);
    WriteFuzzSeed(folders, "icc_header", "short-header", std::vector<uint8_t>(head.begin(), head.begin() + 100));
}

const SampleWriter registration{"ICC profiles", &WriteIccProfiles};
// Runs after the profiles are written (writers run in name order).
const SampleWriter seedRegistration{"ICC profiles, header fuzz seeds", &WriteIccHeaderSeeds};

}  // namespace
}  // namespace vbsample
