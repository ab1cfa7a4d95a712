// preview_png [--out DIR] JOBFOLDER
// Turns the pages of a preview job (the folder holding "PrevInfo.DAT" and
// the ".RAW" page files) into PNG images, one a page, and lists them.
#include "tools/preview_png/preview_pages.h"

#include <cstdio>
#include <string>

namespace {

// Exit codes: 1 for wrong usage, 2 for a job that cannot be read, 3 when not every page was
// written.
int Usage()
{
    std::fputs("usage: preview_png [--out DIR] JOBFOLDER\n"
               "Writes 0001.png, ... for the pages of a preview job (default: into the\n"
               "job folder itself).\n",
               stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path folder, out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An --out without a value falls through to the next branch and shows the usage text, as
        // do an unknown option and a second folder.
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg.rfind("--", 0) == 0 || !folder.empty())
            return Usage();
        else
            folder = arg;
    }
    if (folder.empty()) return Usage();
    if (out.empty()) out = folder;

    const previewpng::PreviewJob job = previewpng::ReadPreviewJob(folder);
    if (!job.ok) {
        std::fprintf(stderr, "preview_png: %s\n", job.error.c_str());
        return 2;
    }
    std::string error;
    // Failures do not stop the listing below, which covers every page of the job.
    const int written = previewpng::WritePreviewPngs(job, out, error);
    for (const previewpng::PreviewPage& page : job.pages) {
        std::printf("page %d: %d x %d pixels, %s (%d x %d points)%s\n", page.number, page.record.pixelWidth,
                    page.record.pixelHeight, page.paperName.c_str(), page.record.mediaWidth, page.record.mediaHeight,
                    page.complete ? "" : ", page file missing or short");
    }
    if (!error.empty()) std::fprintf(stderr, "preview_png: %s\n", error.c_str());
    // A page whose file is missing or short is still written, so it does not change the exit code
    // by itself.
    return written == static_cast<int>(job.pages.size()) ? 0 : 3;
}
