#pragma once
// The preview writer: the bands of a preview job become 8-bit RGB page files
// ("0001.RAW", ...: 3 bytes a pixel, top row first, no header) in the job's
// folder "<host folder>\PreviewDir\1\<preview number>", and the index
// "PrevInfo.DAT" beside them lists every finished page with its size, margins
// and paper name. The index layout (big-endian) has its writer and its reader
// here:
//
//   offset 0   1 byte    1
//   offset 1   4 bytes   total length of the file: 9 + 72 x pages
//   offset 5   4 bytes   number of pages
//   offset 9   72 bytes  a page record per page, in page order
//
// Page record: 0; file size (pixelWidth x pixelHeight x 3); pixelWidth;
// pixelHeight; left margin twice; top margin twice (eight 32-bit values);
// then the paper name's length (at most 31) and 31 bytes of name, zero-padded
// (not terminated at 31 characters); then the media width and height in
// whole points.
#include <vorne_backend.h>

#include "host/memory_utilities.h"
#include "host/print_stages.h"
#include "platform/files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vbhost {

inline constexpr std::size_t kPreviewIndexHeader = 9;
inline constexpr std::size_t kPreviewRecordSize = 72;
inline constexpr std::size_t kPreviewNameChars = 31;
// Pages above this size are left untrimmed.
inline constexpr int64_t kPreviewTrimLimit = 1000000;
inline constexpr const char* kPreviewIndexName = "PrevInfo.DAT";

struct PreviewPageRecord {
    uint32_t fileSize = 0;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    uint8_t nameLength = 0;
    std::array<char, kPreviewNameChars> name{};
    int32_t mediaWidth = 0;
    int32_t mediaHeight = 0;
    bool operator==(const PreviewPageRecord&) const = default;
};

std::vector<uint8_t> WritePreviewIndex(std::span<const PreviewPageRecord> pages);
// The records of an index; nullopt when the data is not an index: a first
// byte other than 1, a stated length other than the data's size, or a page
// count that does not fill it exactly. A stored name length above 31 is
// refused too.
std::optional<std::vector<PreviewPageRecord>> ReadPreviewIndex(std::span<const uint8_t> data);

// The paper name of a page size: the "*PageSize" option of the
// "cROMs\Paper_Size" entry of that size (either way round), else "Custom".
class PaperNameSource {
public:
    virtual ~PaperNameSource() = default;
    // "cROMs\Paper_Size" whole; empty when it is missing.
    virtual LoadedFile LoadPaperSizeTable() = 0;
    // Translation text of option `option` of the "*PageSize" group: 0, or -1.
    virtual int PageSizeOptionText(int option, std::string& out) = 0;
};
// Over the data-file locator and the module's job-parameter store.
std::unique_ptr<PaperNameSource> MakeModulePaperNames(const JobStore& store);

class CPreviewWriter final : public PreviewSink {
public:
    CPreviewWriter(std::string hostFolder, std::unique_ptr<PaperNameSource> names);
    ~CPreviewWriter() override;
    CPreviewWriter(const CPreviewWriter&) = delete;
    CPreviewWriter& operator=(const CPreviewWriter&) = delete;

    // Creates the job folder (its parent "PreviewDir\1" must exist) and opens
    // the page file: 0, or -1 when the file does not open.
    int OpenPageFile(int previewNumber, int page) override;
    // Converts `rows` rows to RGB and appends them to the page file: the bytes
    // written, or -1 for a short write or a band that does not hold the rows.
    int WriteBand(std::span<const uint8_t> data, char kind, int width, int stride, int rows) override;
    // The page's last band: ClosePageFile, TrimPageFile, AddPageRecord and
    // WritePrevInfo.
    int FinishPage(const Engine& engine) override;

    // 1 when no page was begun; otherwise closes the page file and counts
    // the page, also when its file had failed to open: 0.
    int ClosePageFile();
    // -1 when size is above 1,000,000; otherwise the page file is cut to its
    // first size bytes (when it has any): 0.
    int TrimPageFile(int64_t size);
    // Grows the records to `pages` and fills the last from the Engine.
    void AddPageRecord(const Engine& engine, int pages);
    // Writes the index of the pages closed so far: 0, or -1 when it cannot.
    int WritePrevInfo();
    // The paper name of a size in points and its length.
    int LookupPaperName(int32_t width, int32_t height, std::string& name);
    // Entry k of "cROMs\Paper_Size": 0, or -1 when k is above N - 2 or the
    // file is missing.
    int16_t GetPaperSizeEntry(int32_t* width, int32_t* height, int16_t k);

    // Pixel conversions into rgb (3 bytes a pixel).
    void CmykToRgb(const uint8_t* cmyk, std::size_t pixels, uint8_t* rgb) const;
    static void RgbxToRgb(const uint8_t* rgbx, std::size_t pixels, uint8_t* rgb);

    const std::string& jobFolder() const { return jobFolder_; }
    const std::string& pagePath() const { return pagePath_; }
    int pagesClosed() const { return pagesClosed_; }
    const std::vector<PreviewPageRecord>& records() const { return records_; }

private:
    std::string hostFolder_;
    std::unique_ptr<PaperNameSource> names_;
    std::string jobFolder_;
    std::string pagePath_;
    vbp::File page_;
    bool pageBegun_ = false;
    int pagesClosed_ = 0;
    std::vector<uint8_t> cmykToRgb_;  // [i x 256 + j] = (255 - i)(255 - j) / 255
    std::vector<uint8_t> band_;       // the last band in RGB
    std::vector<PreviewPageRecord> records_;
};

}  // namespace vbhost
