#pragma once
// The pages of a preview job as images: the index "PrevInfo.DAT" of the
// job's folder and the RGB page file of every page it lists ("0001.RAW",
// ...), and their PNG images.
#include "host/preview_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace previewpng {

// Largest page the viewer takes, in pixels.
inline constexpr int64_t kMaxPagePixels = int64_t{1} << 28;

struct PreviewPage {
    int number = 0;  // from 1
    vbhost::PreviewPageRecord record;
    std::string paperName;
    std::vector<uint8_t> rgb;  // pixelWidth x pixelHeight x 3; missing rows white
    bool complete = false;     // the page file held every row
};

struct PreviewJob {
    bool ok = false;
    std::string error;  // why the folder was refused
    std::vector<PreviewPage> pages;
};

// Reads the index and the pages it lists. A page whose file is missing or
// short keeps white where its rows are missing; a page of no or too many
// pixels refuses the job.
PreviewJob ReadPreviewJob(const std::filesystem::path& folder);

// Writes "0001.png", ... into `out`; answers the pages written, and the
// first failure in `error`.
int WritePreviewPngs(const PreviewJob& job, const std::filesystem::path& out, std::string& error);

}  // namespace previewpng
