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
#include <cstring>
#include <memory>
#include <string>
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
                for (const int v : {r, g, b})
                    in[k++] = static_cast<uint16_t>((v * 65535 + kGridSteps / 2) / kGridSteps);
    cmsDoTransform(wide.get(), in.data(), out.data(), kNodes);
    link.grid.resize(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        link.grid[i] = static_cast<uint16_t>((static_cast<uint32_t>(out[i]) * (255u * 256u) + 32767u) / 65535u);
    return true;
}

// The tetrahedron of the grid cell that holds a point is the path from the
// cell's first corner to its last along the axes in the order of falling
// fractions; its inner corners, as offsets in nodes along r, g and b, by
// the code (rx >= ry) | (ry >= rz) << 1 | (rx >= rz) << 2. The two
// impossible codes take any path, as ties give the same value on every one.
struct Tetrahedron {
    int8_t first[3];
    int8_t second[3];
};
constexpr std::array<Tetrahedron, 8> kTetrahedra = {{
    {{0, 0, 1}, {0, 1, 1}},  // b, g, r
    {{0, 0, 1}, {1, 0, 1}},  // b, r, g
    {{0, 1, 0}, {0, 1, 1}},  // g, b, r
    {{1, 0, 0}, {1, 1, 0}},  // impossible
    {{0, 0, 1}, {0, 1, 1}},  // impossible
    {{1, 0, 0}, {1, 0, 1}},  // r, b, g
    {{0, 1, 0}, {1, 1, 0}},  // g, r, b
    {{1, 0, 0}, {1, 1, 0}},  // r, g, b
}};

template <int Out>
constexpr std::array<int, 8> CornerOffsets(bool second)
{
    std::array<int, 8> offsets{};
    for (size_t code = 0; code < 8; ++code) {
        const int8_t* c = second ? kTetrahedra[code].second : kTetrahedra[code].first;
        offsets[code] = Out * (c[0] * kGridNodes * kGridNodes + c[1] * kGridNodes + c[2]);
    }
    return offsets;
}

using U16x4 = uint16_t __attribute__((vector_size(8)));
using I32x4 = int32_t __attribute__((vector_size(16)));
using U8x4 = uint8_t __attribute__((vector_size(4)));

I32x4 Corner(const uint16_t* node)
{
    U16x4 v;
    std::memcpy(&v, node, sizeof v);
    return __builtin_convertvector(v, I32x4);
}

// Tetrahedral interpolation of the sampled grid for packed RGB input, with
// no branch that depends on the pixel.
template <int Out>
void ConvertRgbRun(const LgoLinkRecord& link, int32_t count, const uint8_t* in, uint8_t* out, int inBytes, int outBytes,
                   int flags)
{
    const auto inMask = static_cast<uint8_t>(flags & LGO_INVERT_IN ? 0xFF : 0);
    const auto outMask = static_cast<uint8_t>(flags & LGO_INVERT_OUT ? 0xFF : 0);
    static constexpr std::array<int, 8> kFirst = CornerOffsets<Out>(false);
    static constexpr std::array<int, 8> kSecond = CornerOffsets<Out>(true);
    constexpr int kStepR = Out * kGridNodes * kGridNodes;
    constexpr int kStepG = Out * kGridNodes;
    constexpr int kLast = kStepR + kStepG + Out;
    const AxisPositions& axis = Axis();
    const uint16_t* grid = link.grid.data();
    for (int32_t i = 0; i < count; ++i, in += inBytes, out += outBytes) {
        const uint8_t r = in[0] ^ inMask, g = in[1] ^ inMask, b = in[2] ^ inMask;
        const int fr = axis.fraction[r], fg = axis.fraction[g], fb = axis.fraction[b];
        const uint16_t* n0 = grid + axis.node[r] * kStepR + axis.node[g] * kStepG + axis.node[b] * Out;
        const size_t code = static_cast<size_t>(int{fr >= fg} | int{fg >= fb} << 1 | int{fr >= fb} << 2);
        const uint16_t* n1 = n0 + kFirst[code];
        const uint16_t* n2 = n0 + kSecond[code];
        const uint16_t* n3 = n0 + kLast;
        // The fractions by size: the weights of the path's steps.
        const int w1 = std::max({fr, fg, fb});
        const int w3 = std::min({fr, fg, fb});
        const int w2 = fr + fg + fb - w1 - w3;
        const int w0 = kFractionOne - w1;
        if constexpr (Out == 4) {
            // The four channels of a node side by side in one vector.
            const I32x4 v = Corner(n0) * w0 + Corner(n1) * (w1 - w2) + Corner(n2) * (w2 - w3) + Corner(n3) * w3;
            const U8x4 levels = __builtin_convertvector((v + (1 << 15)) >> 16, U8x4) ^ outMask;
            std::memcpy(out, &levels, sizeof levels);
        } else {
            for (int c = 0; c < Out; ++c) {
                // Output level x 256 x 256; rounded to a level.
                const int v = n0[c] * w0 + n1[c] * (w1 - w2) + n2[c] * (w2 - w3) + n3[c] * w3;
                out[c] = static_cast<uint8_t>(((v + (1 << 15)) >> 16) ^ outMask);
            }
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

LGO_EXPORT int16_t LgoLinkMatchColors(LgoLink link, int32_t count, const uint8_t* in, uint8_t* out, int32_t inBytes,
                                      int32_t outBytes, int32_t flags, int32_t)
{
    if (link == nullptr || in == nullptr || out == nullptr) return LGO_BAD_LINK;
    if (count <= 0) return 0;
    const bool packed = inBytes == 0 && outBytes == 0 && flags == 0;
    if (link->inChannels == 3) {
        const int inStep = inBytes == 0 ? 3 : inBytes;
        const int outStep = outBytes == 0 ? link->outChannels : outBytes;
        if (inStep < 3 || outStep < link->outChannels || (in == out && outStep > inStep)) return LGO_BAD_LINK;
        if (link->outChannels == 4)
            ConvertRgbRun<4>(*link, count, in, out, inStep, outStep, flags);
        else
            ConvertRgbRun<3>(*link, count, in, out, inStep, outStep, flags);
    } else {
        if (!packed) return LGO_BAD_LINK;
        cmsDoTransform(link->transform.get(), in, out, static_cast<cmsUInt32Number>(count));
    }
    return 0;
}

LGO_EXPORT void LgoDisposeProfLink(LgoLink link) { delete link; }

LGO_EXPORT int32_t LgoRunsNeverFail(void) { return 1; }
