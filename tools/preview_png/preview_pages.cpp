/*
 * Reads a preview job's index and raw page files into memory, then writes each page as a PNG.
 * ReadPreviewJob checks each size before it allocates the page, and a missing or short page file
 * still gives a full-sized image. WritePreviewPngs relies on that: the pixel buffer always matches
 * the size in the page's record.
 */
#include "tools/preview_png/preview_pages.h"

#include "tools/vprinter/png_writer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace previewpng {
namespace {

std::string PageName(int number, const char* extension)
{
    char name[32];
    // Four digits are a minimum: page 7 is "0007.RAW", page 12345 is "12345.RAW".
    std::snprintf(name, sizeof name, "%04d%s", number, extension);
    return name;
}

std::optional<std::vector<uint8_t>> ReadAtMost(const std::filesystem::path& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    // A file shorter than the limit is no error; the count of bytes read sets the size. Bytes past
    // the limit are left unread.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

PreviewJob ReadPreviewJob(const std::filesystem::path& folder)
{
    PreviewJob job;
    // An index of 65,535 pages is far below this.
    const auto index = ReadAtMost(folder / vbhost::kPreviewIndexName, std::size_t{1} << 24);
    if (!index) {
        job.error = "no " + std::string(vbhost::kPreviewIndexName) + " in " + folder.string();
        return job;
    }
    const auto records = vbhost::ReadPreviewIndex(*index);
    if (!records) {
        job.error = (folder / vbhost::kPreviewIndexName).string() + " is not a preview index";
        return job;
    }
    int number = 0;
    for (const vbhost::PreviewPageRecord& r : *records) {
        ++number;
        const int64_t pixels = static_cast<int64_t>(r.pixelWidth) * r.pixelHeight;
        // One bad size fails the whole job: ok stays false, though earlier pages remain in the
        // list.
        if (r.pixelWidth <= 0 || r.pixelHeight <= 0 || pixels > kMaxPagePixels) {
            job.error = "page " + std::to_string(number) + " has no size a viewer can take";
            return job;
        }
        PreviewPage page;
        page.number = number;
        page.record = r;
        page.paperName.assign(r.name.data(), std::min<std::size_t>(r.nameLength, r.name.size()));
        const auto bytes = static_cast<std::size_t>(pixels) * 3;
        // White first, so whatever the file does not supply stays white.
        page.rgb.assign(bytes, 255);
        if (const auto raw = ReadAtMost(folder / PageName(number, ".RAW"), bytes)) {
            std::copy(raw->begin(), raw->end(), page.rgb.begin());
            page.complete = raw->size() == bytes;
        }
        job.pages.push_back(std::move(page));
    }
    job.ok = true;
    return job;
}

int WritePreviewPngs(const PreviewJob& job, const std::filesystem::path& out, std::string& error)
{
    int written = 0;
    for (const PreviewPage& page : job.pages) {
        const std::filesystem::path path = out / PageName(page.number, ".png");
        if (!vprinter::WriteRgbPng(path.string(), page.record.pixelWidth, page.record.pixelHeight, page.rgb)) {
            // Only the first failure is kept; the remaining pages are still tried.
            if (error.empty()) error = "cannot write " + path.string();
            continue;
        }
        ++written;
    }
    return written;
}

}  // namespace previewpng
