// Stand-in of the colour-matching library over Little CMS 2. A link is one
// lcms2 transform from the source to the media profile, made when the link
// is built. Links from RGB also keep the transform sampled on a 33-node grid
// per axis (16-bit precision), which the run converter interpolates
// tetrahedrally: a page of RGB pixels then costs a few table reads a pixel
// instead of lcms2's general pipeline, and every pixel is converted alike
// whether it comes alone or in a run. Links from CMYK convert through the
// transform itself.
#include "platform/colour_matching/colour_matching_api.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#define LGO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kGridNodes = 33;
constexpr int kGridSteps = kGridNodes - 1;
// Node values are output levels in 8.8 fixed point (0 to 255 x 256).
constexpr int kFractionOne = 256;

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The position of each 8-bit input level on the grid: the lower node and
// the fraction (0 to 256) towards the next one.
struct AxisPositions {
    std::array<uint8_t, 256> node{};
    std::array<uint16_t, 256> fraction{};
};

AxisPositions MakeAxis()
{
    AxisPositions a;
    for (int v = 0; v < 256; ++v) {
        int node = v * kGridSteps / 255;
        if (node > kGridSteps - 1) node = kGridSteps - 1;
        const int rest = v * kGridSteps - node * 255;  // in 1/255 of a step
        a.node[v] = static_cast<uint8_t>(node);
        a.fraction[v] = static_cast<uint16_t>((rest * kFractionOne + 127) / 255);
    }
    return a;
}

const AxisPositions& Axis()
{
    static const AxisPositions axis = MakeAxis();
    return axis;
}

}  // namespace

struct LgoLinkRecord {
    Transform transform;
    int inChannels = 0;
    int outChannels = 0;
    // RGB links: kGridNodes^3 nodes of outChannels values, r slowest.
    std::vector<uint16_t> grid;
};

namespace {

// The caller names files in the system's form, with '\' between folders.
std::string NativePath(const char* path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

cmsUInt32Number Format8(int channels) { return channels == 4 ? TYPE_CMYK_8 : TYPE_RGB_8; }
cmsUInt32Number Format16(int channels) { return channels == 4 ? TYPE_CMYK_16 : TYPE_RGB_16; }

int ChannelsOf(cmsHPROFILE profile)
{
    switch (cmsGetColorSpace(profile)) {
    case cmsSigRgbData: return 3;
    case cmsSigCmykData: return 4;
    default: return 0;
    }
}

cmsUInt32Number IntentOf(int16_t intent)
{
    switch (intent) {
    case 0: return INTENT_PERCEPTUAL;
    case 2: return INTENT_SATURATION;
    case 3: return INTENT_ABSOLUTE_COLORIMETRIC;
    default: return INTENT_RELATIVE_COLORIMETRIC;
    }
}

bool SampleGrid(LgoLinkRecord& link, cmsHPROFILE source, cmsHPROFILE media, cmsUInt32Number intent)
{
    const Transform wide(cmsCreateTransform(source, Format16(3), media, Format16(link.outChannels), intent, 0));
    if (!wide) return false;
    constexpr int kNodes = kGridNodes * kGridNodes * kGridNodes;
    std::vector<uint16_t> in(static_cast<size_t>(kNodes) * 3);
    std::vector<uint16_t> out(static_cast<size_t>(kNodes) * static_cast<size_t>(link.outChannels));
    size_t k = 0;
    for (int r = 0; r < kGridNodes; ++r)
        for (int g = 0; g < kGridNodes; ++g)
            for (int b = 0; b < kGridNodes; ++b)
                for (const int v : {r, g, b}) in[k++] = static_cast<uint16_t>((v * 65535 + kGridSteps / 2) / kGridSteps);
    cmsDoTransform(wide.get(), in.data(), out.data(), kNodes);
    link.grid.resize(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        link.grid[i] = static_cast<uint16_t>((static_cast<uint32_t>(out[i]) * (255u * 256u) + 32767u) / 65535u);
    return true;
}

// Tetrahedral interpolation of the sampled grid for packed RGB input.
template <int Out>
void ConvertRgbRun(const LgoLinkRecord& link, int32_t count, const uint8_t* in, uint8_t* out)
{
    const AxisPositions& axis = Axis();
    const uint16_t* grid = link.grid.data();
    constexpr int kStepB = Out;
    constexpr int kStepG = Out * kGridNodes;
    constexpr int kStepR = Out * kGridNodes * kGridNodes;
    for (int32_t i = 0; i < count; ++i, in += 3, out += Out) {
        const int rx = axis.fraction[in[0]], ry = axis.fraction[in[1]], rz = axis.fraction[in[2]];
        const uint16_t* n000 = grid + axis.node[in[0]] * kStepR + axis.node[in[1]] * kStepG + axis.node[in[2]] * kStepB;
        // The tetrahedron that holds the point is a path from n000 to n111
        // through the cube, one axis a step, larger fractions first; for
        // each axis, the corners before (a) and after (b) its step.
        const uint16_t *ax, *bx, *ay, *by, *az, *bz;
        const uint16_t* n100 = n000 + kStepR;
        const uint16_t* n010 = n000 + kStepG;
        const uint16_t* n001 = n000 + kStepB;
        const uint16_t* n110 = n100 + kStepG;
        const uint16_t* n101 = n100 + kStepB;
        const uint16_t* n011 = n010 + kStepB;
        const uint16_t* n111 = n110 + kStepB;
        if (rx >= ry) {
            if (ry >= rz) {  // x, y, z
                ax = n000; bx = n100; ay = n100; by = n110; az = n110; bz = n111;
            } else if (rx >= rz) {  // x, z, y
                ax = n000; bx = n100; az = n100; bz = n101; ay = n101; by = n111;
            } else {  // z, x, y
                az = n000; bz = n001; ax = n001; bx = n101; ay = n101; by = n111;
            }
        } else {
            if (rx >= rz) {  // y, x, z
                ay = n000; by = n010; ax = n010; bx = n110; az = n110; bz = n111;
            } else if (ry >= rz) {  // y, z, x
                ay = n000; by = n010; az = n010; bz = n011; ax = n011; bx = n111;
            } else {  // z, y, x
                az = n000; bz = n001; ay = n001; by = n011; ax = n011; bx = n111;
            }
        }
        for (int c = 0; c < Out; ++c) {
            const int v = n000[c] * kFractionOne + (bx[c] - ax[c]) * rx + (by[c] - ay[c]) * ry + (bz[c] - az[c]) * rz;
            // v is output level x 256 x 256; round to a level.
            out[c] = static_cast<uint8_t>((v + (1 << 15)) >> 16);
        }
    }
}

}  // namespace

LGO_EXPORT int32_t SetOptions(int32_t options, int32_t a, int32_t /*b*/)
{
    // Each option sets its bit; none changes what a link does.
    return a >= 0 && a < 31 ? (options | (1 << a)) : options;
}

LGO_EXPORT int32_t LgoProfiles2DVL(int32_t, int32_t, int32_t, const char* paths, const int16_t* intent, int32_t,
                                   const LgoLinkRequest*, LgoLink* link)
{
    if (paths == nullptr || link == nullptr) return LGO_BAD_ARGUMENT;
    const char* sourcePath = paths;
    const char* mediaPath = paths + LGO_PATH_BYTES;
    if (std::memchr(sourcePath, 0, LGO_PATH_BYTES) == nullptr || std::memchr(mediaPath, 0, LGO_PATH_BYTES) == nullptr)
        return LGO_BAD_ARGUMENT;
    const Profile source(cmsOpenProfileFromFile(NativePath(sourcePath).c_str(), "r"));
    const Profile media(cmsOpenProfileFromFile(NativePath(mediaPath).c_str(), "r"));
    if (!source || !media) return LGO_PROFILE_UNREADABLE;

    auto made = std::make_unique<LgoLinkRecord>();
    made->inChannels = ChannelsOf(source.get());
    made->outChannels = ChannelsOf(media.get());
    if (made->inChannels == 0 || made->outChannels == 0) return LGO_UNSUPPORTED_SPACE;
    const cmsUInt32Number chosen = IntentOf(intent != nullptr ? *intent : int16_t{1});
    made->transform.reset(cmsCreateTransform(source.get(), Format8(made->inChannels), media.get(),
                                             Format8(made->outChannels), chosen, 0));
    if (!made->transform) return LGO_NO_TRANSFORM;
    if (made->inChannels == 3 && !SampleGrid(*made, source.get(), media.get(), chosen)) return LGO_NO_TRANSFORM;
    *link = made.release();
    return 0;
}

LGO_EXPORT int16_t LgoLinkMatchColors(LgoLink link, int32_t count, const uint8_t* in, uint8_t* out, int32_t,
                                      int32_t, int32_t, int32_t)
{
    if (link == nullptr || in == nullptr || out == nullptr) return LGO_BAD_LINK;
    if (count <= 0) return 0;
    if (link->inChannels == 3) {
        if (link->outChannels == 4)
            ConvertRgbRun<4>(*link, count, in, out);
        else
            ConvertRgbRun<3>(*link, count, in, out);
    } else {
        cmsDoTransform(link->transform.get(), in, out, static_cast<cmsUInt32Number>(count));
    }
    return 0;
}

LGO_EXPORT void LgoDisposeProfLink(LgoLink link) { delete link; }

LGO_EXPORT int32_t LgoRunsNeverFail(void) { return 1; }
