// Chunks of the row error-diffusion engine, which screens grey pages: its id
// list (the first chunk the grey print-mode rows name) and one threshold
// matrix per resolution ratio, written into the grey data set "VpTh\" under
// both data-set names. The dot tables are the data set's shared ones.
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "screening/row_engine.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Ordered-dither ranks 0..255 of a 16 x 16 matrix, row by row: the classic
// recursive pattern, which spreads consecutive ranks as far apart as the
// matrix allows.
std::vector<uint16_t> Ranks16()
{
    std::vector<uint16_t> m(256);
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            unsigned v = 0;
            const unsigned xy = x ^ y;
            for (unsigned bit = 0; bit < 4; ++bit) {
                v = (v << 2) | (((xy >> bit) & 1u) << 1) | ((y >> bit) & 1u);
            }
            m[y * 16 + x] = static_cast<uint16_t>(v);
        }
    return m;
}

// The 256 ranks laid out as width x (256 / width), for the wide ratios.
std::vector<uint16_t> Relaid(const std::vector<uint16_t>& ranks, unsigned width)
{
    const unsigned height = 256 / width;
    std::vector<uint16_t> out(256);
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned x = i % width, y = i / width;
        // Interleave the rows of the square so that neighbours stay apart.
        out[y * width + x] = ranks[(y + height * (x / 16)) % 16 * 16 + x % 16];
    }
    return out;
}

std::string ChunkFile(std::string_view dataSet, int32_t id)
{
    std::string name(dataSet);
    const std::string digits = std::to_string(id);
    if (name.size() < digits.size() + 4) throw std::runtime_error("data-set name too short");
    name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    return name;
}

void WriteRowEngineData(const SamplePrinter& p, const SampleFolders& folders)
{
    const SampleHalftoneIds& ids = p.halftone;
    // Entry 0 names the four-ink grid chunk, which grey pages never ask for.
    const std::array<int16_t, 6> idList = {0,
                                           static_cast<int16_t>(ids.rowMatrix1x1),
                                           static_cast<int16_t>(ids.rowMatrix2x1),
                                           static_cast<int16_t>(ids.rowMatrix4x1),
                                           static_cast<int16_t>(ids.rowMatrix1x2),
                                           -1};
    const std::vector<uint16_t> square = Ranks16();
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>> chunks = {
        {ids.rowIdList, HtRowWriteIdList(idList)},
        {ids.rowMatrix1x1, HtRowWriteMatrixPlain(16, 16, square)},
        {ids.rowMatrix2x1, HtRowWriteMatrixTagged(256, 32, 8, Relaid(square, 32))},
        {ids.rowMatrix4x1, HtRowWriteMatrixTagged(256, 64, 4, Relaid(square, 64))},
        {ids.rowMatrix1x2, HtRowWriteMatrixPlain(16, 16, square)},
    };
    for (std::string_view dataSet : {p.halftoneDataSet, p.halftoneDataSetOther})
        for (const auto& [id, bytes] : chunks)
            WriteSampleFile(folders.InPrinter("VpTh\\" + ChunkFile(dataSet, id)), bytes);
}

}  // namespace

static SampleWriter row_engine_writer{"row engine chunks", &WriteRowEngineData};

}  // namespace vbsample
