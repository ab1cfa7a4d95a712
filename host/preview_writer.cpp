/*
 * Turns the bands of a preview job into RGB page files and keeps a big-endian index of the
 * finished pages beside them. OpenPageFile sets the folder and path that the later steps rely on,
 * WriteBand converts each band into a reused buffer and appends it, and FinishPage closes, trims
 * and records the page before rewriting the index. The count of closed pages ties the steps
 * together: it sizes the record list and limits what the index shows. Paper names come through
 * PaperNameSource, which keeps the size lookup apart from the data files and the job store.
 */
#include "host/preview_writer.h"

#include "host/byte_fields.h"
#include "host/data_file_locator.h"
#include "host/paper_size_table.h"
#include "platform/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vbhost {
namespace {

constexpr const char* kCustomName = "Custom";
constexpr int kPreviewFolderNumber = 1;

// Whole points of a float of the host's record; a value that fits no int32
// (or is not a number) counts as 0.
int32_t WholePoints(float value)
{
    // The test comes before the cast because converting an out-of-range float to an integer is
    // undefined. The cast drops the fraction, so 841.9 gives 841.
    if (!std::isfinite(value) || value >= 2147483648.0f || value <= -2147483649.0f) return 0;
    return static_cast<int32_t>(value);
}

void EncodeRecord(const PreviewPageRecord& r, uint8_t* p)
{
    // Supplies the zero in bytes 0 to 3, which no store below writes.
    std::memset(p, 0, kPreviewRecordSize);
    StoreBe32(p + 4, r.fileSize);
    StoreBeI32(p + 8, r.pixelWidth);
    StoreBeI32(p + 12, r.pixelHeight);
    StoreBeI32(p + 16, r.marginLeft);
    StoreBeI32(p + 20, r.marginLeft);
    StoreBeI32(p + 24, r.marginTop);
    StoreBeI32(p + 28, r.marginTop);
    p[32] = r.nameLength;
    // Copies all 31 characters whatever the length byte says, so the padding is whatever r.name
    // holds. The field ends at 33 + 31 = 64, where the media width begins.
    std::memcpy(p + 33, r.name.data(), kPreviewNameChars);
    StoreBeI32(p + 64, r.mediaWidth);
    StoreBeI32(p + 68, r.mediaHeight);
}

// Takes the first copy of each margin and skips the second, as well as the leading four bytes. The
// name length is passed on unchecked; ReadPreviewIndex tests it.
PreviewPageRecord DecodeRecord(const uint8_t* p)
{
    PreviewPageRecord r;
    r.fileSize = LoadBe32(p + 4);
    r.pixelWidth = LoadBeI32(p + 8);
    r.pixelHeight = LoadBeI32(p + 12);
    r.marginLeft = LoadBeI32(p + 16);
    r.marginTop = LoadBeI32(p + 24);
    r.nameLength = p[32];
    std::memcpy(r.name.data(), p + 33, kPreviewNameChars);
    r.mediaWidth = LoadBeI32(p + 64);
    r.mediaHeight = LoadBeI32(p + 68);
    return r;
}

class ModulePaperNames final : public PaperNameSource {
public:
    explicit ModulePaperNames(const JobStore& store) : store_(store) {}
    LoadedFile LoadPaperSizeTable() override { return locator_.LoadByType(kPathPaperSize, 0); }
    int PageSizeOptionText(int option, std::string& out) override { return store_.GetPageSizeOptionText(option, out); }

private:
    // A reference, so the store must outlive this object.
    const JobStore& store_;
    CDataFileLocator locator_;  // the roots are module-wide
};

}  // namespace

std::vector<uint8_t> WritePreviewIndex(std::span<const PreviewPageRecord> pages)
{
    // Two pages give 9 + 2 x 72 = 153 bytes, which is also the length stored at offset 1.
    std::vector<uint8_t> bytes(kPreviewIndexHeader + kPreviewRecordSize * pages.size());
    bytes[0] = 1;
    StoreBe32(bytes.data() + 1, static_cast<uint32_t>(bytes.size()));
    StoreBe32(bytes.data() + 5, static_cast<uint32_t>(pages.size()));
    uint8_t* p = bytes.data() + kPreviewIndexHeader;
    for (const PreviewPageRecord& r : pages) {
        EncodeRecord(r, p);
        p += kPreviewRecordSize;
    }
    return bytes;
}

std::optional<std::vector<PreviewPageRecord>> ReadPreviewIndex(std::span<const uint8_t> data)
{
    // The size test must come first: the two loads below read up to byte 8.
    if (data.size() < kPreviewIndexHeader || data[0] != 1) return std::nullopt;
    const uint64_t length = LoadBe32(data.data() + 1);
    const uint64_t count = LoadBe32(data.data() + 5);
    // The product is taken in 64 bits, so a huge page count cannot wrap round to a matching
    // length. Once this holds, the count is bounded by the data and the reserve and the record
    // reads stay inside it.
    if (length != data.size() || kPreviewIndexHeader + count * kPreviewRecordSize != length) return std::nullopt;
    std::vector<PreviewPageRecord> pages;
    pages.reserve(static_cast<std::size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        PreviewPageRecord r = DecodeRecord(data.data() + kPreviewIndexHeader + i * kPreviewRecordSize);
        // One bad record refuses the whole index, not just its page.
        if (r.nameLength > kPreviewNameChars) return std::nullopt;
        pages.push_back(r);
    }
    return pages;
}

std::unique_ptr<PaperNameSource> MakeModulePaperNames(const JobStore& store)
{
    return std::make_unique<ModulePaperNames>(store);
}

// ---------------------------------------------------------------------------

CPreviewWriter::CPreviewWriter(std::string hostFolder, std::unique_ptr<PaperNameSource> names)
    : hostFolder_(std::move(hostFolder)), names_(std::move(names)), cmykToRgb_(256 * 256)
{
    // The row is the ink and the column is black. Ink 100 with black 50 gives 155 x 205 / 255 =
    // 124, rounded down, at index 25650.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            cmykToRgb_[static_cast<std::size_t>(i * 256 + j)] = static_cast<uint8_t>((255 - i) * (255 - j) / 255);
}

CPreviewWriter::~CPreviewWriter() = default;

int CPreviewWriter::OpenPageFile(int previewNumber, int page)
{
    // Preview 7, page 3 ends in "\PreviewDir\1\7\0003.RAW". TrimPageFile and WritePrevInfo use
    // these two paths later.
    jobFolder_ =
        hostFolder_ + "\\PreviewDir\\" + std::to_string(kPreviewFolderNumber) + "\\" + std::to_string(previewNumber);
    char name[32];
    std::snprintf(name, sizeof name, "%04d.RAW", page);
    pagePath_ = jobFolder_ + "\\" + name;
    page_.Close();
    pageBegun_ = true;
    vbp::CreateFolder(jobFolder_);  // one level; an existing folder is fine
    page_ = vbp::File::Open(pagePath_, vbp::OpenMode::CreateReadWrite);
    return page_.IsOpen() ? 0 : -1;
}

void CPreviewWriter::CmykToRgb(const uint8_t* cmyk, std::size_t pixels, uint8_t* rgb) const
{
    const uint8_t* const t = cmykToRgb_.data();
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
        const unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        // A pixel without ink is white. The table gives 255 for it too, so this only saves the
        // three lookups.
        if ((c | m | y | k) == 0) {
            rgb[0] = rgb[1] = rgb[2] = 255;
            continue;
        }
        rgb[0] = t[c * 256 + k];
        rgb[1] = t[m * 256 + k];
        rgb[2] = t[y * 256 + k];
    }
}

// Swaps the first and third byte of each pixel and drops the fourth.
void CPreviewWriter::RgbxToRgb(const uint8_t* rgbx, std::size_t pixels, uint8_t* rgb)
{
    for (std::size_t i = 0; i < pixels; ++i, rgbx += 4, rgb += 3) {
        rgb[0] = rgbx[2];
        rgb[1] = rgbx[1];
        rgb[2] = rgbx[0];
    }
}

int CPreviewWriter::WriteBand(std::span<const uint8_t> data, char kind, int width, int stride, int rows)
{
    if (width < 0 || rows < 0 || stride < 0) return -1;
    const auto w = static_cast<std::size_t>(width);
    const auto n = static_cast<std::size_t>(rows);
    // The band must hold every byte the conversion reads.
    const uint64_t needed =
        kind == 'G' ? (n == 0 ? 0 : (n - 1) * static_cast<uint64_t>(stride) + w) : static_cast<uint64_t>(w) * n * 4;
    // Grey rows lie a stride apart and the last needs just its width: 3 rows of 100 pixels at
    // stride 104 need 2 x 104 + 100 = 308 bytes. The other kinds ignore the stride, so their rows
    // must be packed at 4 bytes a pixel.
    if (needed > data.size() || !page_.IsOpen()) return -1;

    const std::size_t pixels = w * n;
    // Sized to exactly this band, since the size is both what is written and what the short-write
    // test compares with.
    band_.resize(pixels * 3);
    uint8_t* out = band_.data();
    if (kind == 'G') {
        for (std::size_t r = 0; r < n; ++r) {
            const uint8_t* in = data.data() + r * static_cast<std::size_t>(stride);
            // Grey arrives as ink, so it is inverted: 0 becomes white 255 and 40 becomes 215.
            for (std::size_t x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = static_cast<uint8_t>(255 - in[x]);
        }
    } else if (kind == 'R') {
        RgbxToRgb(data.data(), pixels, out);
    } else {
        CmykToRgb(data.data(), pixels, out);
    }
    const int64_t written = page_.Write(band_);
    if (written < 0 || static_cast<std::size_t>(written) < band_.size()) return -1;
    return static_cast<int>(std::min<int64_t>(written, std::numeric_limits<int>::max()));
}

int CPreviewWriter::ClosePageFile()
{
    if (!pageBegun_) return 1;
    // A page whose file did not open still counts: its record keeps the
    // index in step with the page numbers.
    page_.Close();
    // Cleared so that a second close returns 1 and the page is counted once.
    pageBegun_ = false;
    ++pagesClosed_;
    return 0;
}

// Cuts the file by reading its start into memory and writing it anew. It works through pagePath_,
// so the page file must be closed first, as FinishPage does.
int CPreviewWriter::TrimPageFile(int64_t size)
{
    if (size > kPreviewTrimLimit) return -1;
    if (size <= 0 || pagePath_.empty()) return 0;
    std::vector<uint8_t> kept(static_cast<std::size_t>(size));
    std::size_t got = 0;
    {
        // The block ends this reading handle before the same path is opened for writing.
        vbp::File file = vbp::File::Open(pagePath_, vbp::OpenMode::Read);
        if (!file.IsOpen()) return 0;
        // A read may return less than asked for, so it repeats until the buffer is full or the
        // file ends or fails.
        while (got < kept.size()) {
            const int64_t n = file.Read(std::span<uint8_t>(kept).subspan(got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    // With nothing read, return before the file is created anew.
    if (got == 0) return 0;
    vbp::File file = vbp::File::Open(pagePath_, vbp::OpenMode::CreateReadWrite);
    if (file.IsOpen()) file.Write(std::span<const uint8_t>(kept).first(got));
    return 0;
}

void CPreviewWriter::AddPageRecord(const Engine& engine, int pages)
{
    // Zero or a negative count would leave back() without an element or ask for an enormous
    // resize.
    if (pages <= 0) return;
    records_.resize(static_cast<std::size_t>(pages));
    PreviewPageRecord& r = records_.back();
    r = PreviewPageRecord{};
    // Computed from the page size, not measured on disk: 4960 x 7016 x 3 = 104398080.
    r.fileSize = static_cast<uint32_t>(static_cast<int64_t>(engine.pixelWidth) * engine.pixelHeight * 3);
    r.pixelWidth = engine.pixelWidth;
    r.pixelHeight = engine.pixelHeight;
    r.marginLeft = engine.marginLeft;
    r.marginTop = engine.marginTop;
    r.mediaWidth = WholePoints(engine.mediaWidth);
    r.mediaHeight = WholePoints(engine.mediaHeight);
    std::string name;
    const int length = LookupPaperName(r.mediaWidth, r.mediaHeight, name);
    // A 40-character name is stored as its first 31 characters with length 31. Shorter names keep
    // the zeros of the fresh record behind them.
    r.nameLength = static_cast<uint8_t>(std::clamp<int>(length, 0, static_cast<int>(kPreviewNameChars)));
    std::memcpy(r.name.data(), name.data(), std::min(name.size(), kPreviewNameChars));
}

int CPreviewWriter::WritePrevInfo()
{
    // first() may not ask for more records than exist, hence the smaller of the two counts.
    const std::vector<uint8_t> bytes = WritePreviewIndex(std::span<const PreviewPageRecord>(records_).first(
        std::min(records_.size(), static_cast<std::size_t>(pagesClosed_))));
    vbp::File file = vbp::File::Open(jobFolder_ + "\\" + kPreviewIndexName, vbp::OpenMode::CreateReadWrite);
    if (!file.IsOpen()) return -1;
    return file.Write(bytes) == static_cast<int64_t>(bytes.size()) ? 0 : -1;
}

int16_t CPreviewWriter::GetPaperSizeEntry(int32_t* width, int32_t* height, int16_t k)
{
    const LoadedFile table = names_->LoadPaperSizeTable();  // released on every path
    if (!table) return -1;
    return LookupPaperSizeEntry(table.bytes(), k, width, height);
}

int CPreviewWriter::LookupPaperName(int32_t width, int32_t height, std::string& name)
{
    // The table is loaded once for the whole walk: a long table would
    // otherwise be read once an entry.
    const LoadedFile table = names_->LoadPaperSizeTable();
    // A missing table ends the walk at once and yields "Custom". k is an int so that it can pass
    // 32767 and stop the loop instead of wrapping.
    for (int k = 1; table && k <= std::numeric_limits<int16_t>::max(); ++k) {
        int32_t w = 0, h = 0;
        if (LookupPaperSizeEntry(table.bytes(), k, &w, &h) != 0) break;
        if ((w == width && h == height) || (w == height && h == width)) {
            name.clear();
            // Entries count from 1 and options from 0, so entry 1 takes option 0. When the text
            // cannot be had, the name is empty with length 0, not "Custom".
            if (names_->PageSizeOptionText(k - 1, name) != 0) name.clear();
            return static_cast<int>(name.size());
        }
    }
    name = kCustomName;
    return static_cast<int>(name.size());
}

// The order matters: closing raises pagesClosed_, which AddPageRecord uses as the record count,
// and the index is written once the record is in place. Failures of the later steps are not passed
// on, so the job continues.
int CPreviewWriter::FinishPage(const Engine& engine)
{
    if (ClosePageFile() != 0) return 0;  // no page was begun
    TrimPageFile(static_cast<int64_t>(engine.pixelWidth) * engine.pixelHeight * 3);
    AddPageRecord(engine, pagesClosed_);
    WritePrevInfo();
    return 0;
}

}  // namespace vbhost
