// Seed corpora of the preview-index and calibration-file fuzz targets,
// written with their writers.
#include "host/calibration.h"
#include "host/preview_writer.h"
#include "tools/sample_gen/sample_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace vbsample {
namespace {

// Fills page records and calibration curves in memory, turns them into file bytes with the vbhost
// writers and stores the results as seeds of two separate targets. WriteSeeds runs both halves;
// they share no data, so their order does not matter. In each half one prepared set of data serves
// several seeds, varied by how much of it is passed on or, for the cut file, by shortening the
// finished bytes.
void WritePreviewIndexSeeds(const SampleFolders& folders)
{
    vbhost::PreviewPageRecord a4;
    a4.pixelWidth = 280;
    a4.pixelHeight = 400;
    // Three bytes a pixel: 336000.
    a4.fileSize = 280 * 400 * 3;
    a4.marginLeft = a4.marginTop = 42;
    a4.mediaWidth = 595;
    a4.mediaHeight = 842;
    const std::string name = "A4 (210 x 297 mm)";
    a4.nameLength = static_cast<uint8_t>(name.size());
    std::memcpy(a4.name.data(), name.data(), name.size());
    vbhost::PreviewPageRecord custom = a4;
    // The copy still holds the 17-character A4 name. Without clearing, "Custom" would be followed
    // by the leftover "0 x 297 mm)" beyond the stated length.
    custom.name = {};
    custom.nameLength = 6;
    std::memcpy(custom.name.data(), "Custom", 6);
    const std::vector<std::vector<vbhost::PreviewPageRecord>> jobs = {{}, {a4}, {a4, custom, a4}};
    // The page count names the seed, so the lists need different lengths: 0, 1 and 3.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        WriteFuzzSeed(folders, "preview_index", "pages_" + std::to_string(jobs[i].size()),
                      vbhost::WritePreviewIndex(jobs[i]));
}

void WriteCalibrationSeeds(const SampleFolders& folders)
{
    std::vector<vbhost::ReadyCurve> curves(4);
    for (uint32_t k = 0; k < curves.size(); ++k) {
        curves[k].key = k;
        // A straight line from 0 to 255 x 16 = 4080, well within 16 bits.
        for (uint32_t i = 0; i < 256; ++i) curves[k].values[i] = static_cast<uint16_t>(i * 16);
    }
    WriteFuzzSeed(folders, "calibration_data", "no_curves", vbhost::WriteReadyLinearisation({}));
    WriteFuzzSeed(folders, "calibration_data", "one_curve",
                  vbhost::WriteReadyLinearisation(std::span(curves).first(1)));
    std::vector<uint8_t> four = vbhost::WriteReadyLinearisation(curves);
    WriteFuzzSeed(folders, "calibration_data", "four_curves", four);
    four.resize(four.size() - 100);  // stated total beyond the file
    WriteFuzzSeed(folders, "calibration_data", "cut", four);
}

void WriteSeeds(const SamplePrinter&, const SampleFolders& folders)
{
    WritePreviewIndexSeeds(folders);
    WriteCalibrationSeeds(folders);
}

SampleWriter preview_calibration_seeds_writer{"preview-index and calibration fuzz seeds", &WriteSeeds};

}  // namespace
}  // namespace vbsample
