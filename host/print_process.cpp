/*
 * Carries a print job from the host's bands to the transport. RenderBand checks each band and
 * sends it either to the preview writer or through the halftone and weave engines, which work on
 * line buffers sized once at construction. The first band of a page may start a job, and a changed
 * page record ends the running job and starts another. state_ records how far the job has come:
 * most steps do nothing or fail while it is idle, and EndJob ends normally just after a finished
 * page and aborts otherwise. WriteData sends printer bytes to the transport, the copies spool or
 * both.
 */
#include "host/print_process.h"

#include "host/console_diagnostics.h"
#include "host/copies_spool.h"
#include "platform/console.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vbhost {
namespace {

// The host keeps up to 519 characters of the transport path.
constexpr std::size_t kIoPathChars = 519;
// Line buffers larger than this come only from a corrupt engine table; the
// buffers then stay empty and every job fails the page-fit check instead.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 30;

// Keeps the low half as a signed value: 0x10000 gives 0 and 0xFFFF gives -1.
int16_t Low16(int value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu); }

// Reads as 0 when there is no exchange or no getter, or when the getter leaves the value alone.
int32_t ReadSlot(ParamExchange* exchange, uint32_t slot)
{
    int32_t value = 0;
    if (exchange != nullptr && exchange->Get != nullptr) exchange->Get(slot, &value);
    return value;
}

void WriteSlot(ParamExchange* exchange, uint32_t slot, int32_t value)
{
    if (exchange != nullptr && exchange->Set != nullptr) exchange->Set(slot, value);
}

// CMYK bands arrive with each 32-bit pixel in the host's byte order.
void ReverseWords(uint8_t* data, std::size_t words)
{
#if defined(__SSE2__)
    // Four words at a time: swapping the bytes of each 16-bit half, then the
    // halves, reverses each word.
    for (; words >= 4; words -= 4, data += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        // With 0xB1 picking the neighbouring half each time, bytes 11 22 33 44 become 22 11 44 33
        // here and 44 33 22 11 after the shuffles.
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data), v);
    }
#endif
    // Two words at a time: reversing all eight bytes and swapping the halves
    // back reverses each word in its place.
    for (; words >= 2; words -= 2, data += 8) {
        uint64_t pair;
        // memcpy rather than a pointer cast, because the band need not be aligned for 64-bit
        // access.
        std::memcpy(&pair, data, 8);
        // Bytes 1 to 8 become 8 7 6 5 4 3 2 1, and the rotation below makes them 4 3 2 1 8 7 6 5.
        pair = __builtin_bswap64(pair);
        pair = (pair << 32) | (pair >> 32);
        std::memcpy(data, &pair, 8);
    }
    // At most one word is left by now.
    for (std::size_t i = 0; i < words; ++i, data += 4) {
        uint32_t word;
        std::memcpy(&word, data, 4);
        word = __builtin_bswap32(word);
        std::memcpy(data, &word, 4);
    }
}

int64_t BufferBytes(int64_t bytes) { return bytes > kMaxBufferBytes || bytes < 0 ? 0 : bytes; }

// Percent of the page done after a band; a page without height counts as
// done rather than dividing by zero.
int32_t PercentDone(int64_t endLine, int64_t pixelHeight)
{
    if (pixelHeight <= 0) return 100;
    return static_cast<int32_t>(std::clamp<int64_t>(endLine * 100 / pixelHeight, 0, 100));
}

bool IsGray(const char* colorantName) { return colorantName != nullptr && std::strcmp(colorantName, "Gray") == 0; }

}  // namespace

CBackEnd_Printer::CBackEnd_Printer(JobStore& store, BackEndBase& status, IoAccess& io, ModuleFactory& factory)
    : store_(store), status_(status), io_(io)
{
    const StageContext context{store_, status_, *this, io_};
    // Must come first: it sets the table width and the grey buffer that AllocWorkBuffers is given.
    CreateEngines();
    halftone_ = factory.MakeHalftone(context);
    halftone_->AllocWorkBuffers(tableWidth_, greyBuffer_);
    weave_ = factory.MakeWeave(context);
    commands_ = factory.MakeCommands(context);
    spool_ = factory.MakeSpool(context);
}

CBackEnd_Printer::~CBackEnd_Printer() { ReleaseEngines(); }

void CBackEnd_Printer::CreateEngines()
{
    EngineTable table;
    if (store_.GetEngineTable(table)) {
        // Negative table values become 0, so the sizes below cannot turn negative.
        tableWidth_ = std::max<int32_t>(table.pixelWidth, 0);
        linePlanes_ = std::max<int32_t>(table.linePlanes, 0);
        weavePlanes_ = std::max<int32_t>(table.weavePlanes, 0);
    }
    const int64_t w = tableWidth_;
    // Four bits a pixel rounded up to whole bytes, times eight: a width of 1001 gives 501 x 8 =
    // 4008 bytes a plane.
    const int64_t lineBytes = BufferBytes(linePlanes_ * ((4 * w + 7) / 8) * 8);
    // 512 bytes for each started group of 32 pixels: a width of 1001 gives 32 x 512 = 16384 bytes
    // a plane.
    const int64_t greyBytes = BufferBytes(linePlanes_ * ((w + 31) / 32) * 512);
    lineBufferA_.assign(static_cast<std::size_t>(lineBytes), 0);
    lineBufferB_.assign(static_cast<std::size_t>(lineBytes), 0);
    greyBuffer_.assign(static_cast<std::size_t>(greyBytes), 0);
    // These pointers hold as long as the two vectors are not reallocated, so later code may refill
    // them but not resize them.
    lineBuffers_[0] = lineBufferA_.data();
    lineBuffers_[1] = lineBufferB_.data();
}

void CBackEnd_Printer::ReleaseEngines()
{
    // The halftone stage gives up its work buffers while it and the grey buffer still exist. The
    // stages then go in the reverse of the order they were made.
    if (halftone_) halftone_->FreeWorkBuffers();
    spool_.reset();
    commands_.reset();
    weave_.reset();
    halftone_.reset();
    lineBufferA_ = {};
    lineBufferB_ = {};
    greyBuffer_ = {};
}

void CBackEnd_Printer::Report(const char* step, long err) const
{
    PrintConsoleError("VORNE_BackEnd (%s) err = %ld\n", step, err);
}

// Compares the row with itself shifted by one byte, so each byte is checked against its neighbour.
// A row of one byte compares nothing and is decided by its first byte; an empty one counts as
// blank.
bool CBackEnd_Printer::IsBlank(const uint8_t* row, int bytes)
{
    if (bytes <= 0) return true;
    // All bytes equal the first, and the first is zero.
    return row[0] == 0 && std::memcmp(row, row + 1, static_cast<std::size_t>(bytes - 1)) == 0;
}

void CBackEnd_Printer::SetIoTarget(int /*target*/, int /*value*/, const char* ioPath)
{
    // Both numbers passed in are ignored and the target is 0 for any call. A null path is stored
    // as an empty one.
    ioTarget_ = 0;
    ioPath_ = ioPath != nullptr ? std::string(ioPath).substr(0, kIoPathChars) : std::string();
}

// A failure is printed but not returned, so OpenTransport looks at the current port afterwards.
void CBackEnd_Printer::IO_Reset()
{
    if (!io_.Reset()) {
        vbp::ConsoleWrite("new IOHandler = NULL\n");
    }
}

int32_t CBackEnd_Printer::GetParam10() const { return store_.GetParam(10); }

void CBackEnd_Printer::ClearLineBuffers()
{
    // Filled in place, which keeps the pointers in lineBuffers_ valid.
    std::fill(lineBufferA_.begin(), lineBufferA_.end(), uint8_t{0});
    std::fill(lineBufferB_.begin(), lineBufferB_.end(), uint8_t{0});
}

// ---- Bands ---------------------------------------------------------------

int CBackEnd_Printer::RenderBand(Engine* engine, BandRecord* band, ParamExchange* exchange, const PreviewRoute& preview)
{
    if (engine == nullptr || exchange == nullptr) return -1;
    // A slot of 0, which is also what a missing getter gives, means there is nothing to output.
    const int32_t outputPage = ReadSlot(exchange, VB_SLOT_OUTPUT_PAGE);
    if (outputPage == 0) return 0;
    if (band == nullptr) return outputPage;
    if (band->byteSize == 0) return 0;

    // The band must hold lineCount rows of byteWidth bytes.
    const int64_t rowBytes = engine->byteWidth;
    const int64_t bandBytes = static_cast<int64_t>(band->lineCount) * rowBytes;
    // The product above is 64-bit, so large counts cannot wrap past this test. Everything below
    // relies on it when it walks the rows.
    if (band->data == nullptr || band->byteSize < 0 || band->firstLine < 0 || band->lineCount < 0 || rowBytes <= 0 ||
        bandBytes > band->byteSize)
        return -1;

    const int64_t endLine = static_cast<int64_t>(band->firstLine) + band->lineCount;
    const bool lastBand = endLine >= engine->pixelHeight;
    // Asked before the band's bytes are changed or a page is begun; the cancel value itself goes
    // back to the host.
    if (const int32_t cancel = store_.IsCancelled(); cancel != 0) return cancel;

    if (engine->colorModel == 3) {
        // Rounds up to whole words but stays within the band: 10 row bytes in a band of 12 give 3
        // words, in a band of 11 only 2. The reversal changes the host's buffer in place, so it
        // must run once a band.
        const auto words = std::min<int64_t>((bandBytes + 3) / 4, band->byteSize / 4);
        ReverseWords(band->data, static_cast<std::size_t>(words));
    }

    const bool firstBand = band->firstLine == 0;
    // With a named colorant, reaching the last line is not enough: the page can go on with another
    // colorant until the host sets the flag.
    const bool pageEnd = lastBand && (band->colorantName == nullptr || band->lastBandFlag != 0);
    // Preview leaves here, before any job, transport or spool is touched.
    if (preview.writer != nullptr) return RenderPreviewBand(*engine, *band, firstBand, pageEnd, preview);

    if (firstBand) {
        if (const int r = BeginRenderPage(engine, band, exchange); r != 0) return r;
    }
    status_.SetStatusField(kStatusPercent, PercentDone(endLine, engine->pixelHeight), nullptr);

    if (const int r = OutputBand(band->data, static_cast<std::size_t>(band->byteSize), band->firstLine, band->lineCount,
                                 exchange);
        r != 0)
        return r;
    if (!pageEnd) return 0;
    return FinishPage(exchange);
}

int CBackEnd_Printer::RenderPreviewBand(const Engine& engine, const BandRecord& band, bool firstBand, bool pageEnd,
                                        const PreviewRoute& preview)
{
    PreviewSink& writer = *preview.writer;
    if (firstBand) {
        // The same counter serves printing. EndRenderJob sets it back to 0, so the next preview
        // starts at page 1.
        ++hostPageCounter_;
        // A page file that does not open leaves the page unwritten; the job
        // goes on (its record still counts the page).
        writer.OpenPageFile(preview.previewNumber, hostPageCounter_);
    }
    const int64_t endLine = static_cast<int64_t>(band.firstLine) + band.lineCount;
    status_.SetStatusField(kStatusPercent, PercentDone(endLine, engine.pixelHeight), nullptr);

    // A grey page (one byte a pixel) goes as grey also when the host named
    // no colorant: read as four bytes a pixel it would run past its rows.
    const bool gray = IsGray(band.colorantName) || engine.colorModel == 0;
    const auto rowBytes = static_cast<std::size_t>(engine.byteWidth);
    const auto lines = static_cast<std::size_t>(band.lineCount);
    const std::span<const uint8_t> data(band.data, static_cast<std::size_t>(band.byteSize));
    if (gray) {
        // Grey rows need no packing, since WriteBand steps through them by the stride.
        writer.WriteBand(data, 'G', engine.pixelWidth, engine.byteWidth, band.lineCount);
    } else {
        const char kind = engine.colorModel == 2 ? 'R' : 'C';
        const std::size_t packed = engine.pixelWidth > 0 ? static_cast<std::size_t>(engine.pixelWidth) * 4 : 0;
        // Rows narrower than their pixels hold nothing to convert.
        if (packed <= rowBytes && (packed == rowBytes || lines <= 1)) {
            // Rows without padding can go as they are, and so can a single row, whose padding has
            // nothing behind it.
            writer.WriteBand(data, kind, engine.pixelWidth, engine.byteWidth, band.lineCount);
        } else if (packed < rowBytes) {
            // WriteBand reads colour rows back to back, so the padding is taken out first: 1000
            // pixels in rows of 4096 bytes are copied as 4000 bytes each.
            previewRows_.resize(packed * lines);
            for (std::size_t r = 0; r < lines; ++r)
                std::memcpy(previewRows_.data() + r * packed, band.data + r * rowBytes, packed);
            writer.WriteBand(previewRows_, kind, engine.pixelWidth, engine.byteWidth, band.lineCount);
        }
    }
    if (!pageEnd) return 0;
    return writer.FinishPage(engine);
}

int CBackEnd_Printer::BeginRenderPage(Engine* engine, BandRecord* band, ParamExchange* exchange)
{
    PageRecord page;
    page.resolutionX = engine->resolutionX;
    page.resolutionY = engine->resolutionY;
    page.mediaWidth = engine->mediaWidth;
    page.mediaHeight = engine->mediaHeight;
    page.pixelWidth = engine->pixelWidth;
    page.pixelHeight = engine->pixelHeight;
    page.byteWidth = engine->byteWidth;
    page.colorModel = engine->colorModel;
    page.bitsPerColor = engine->bitsPerColor;
    page.packing = engine->packing;
    // The copies come from the band, the other fields from the Engine.
    page.copies = band->copies;

    // The derived mode goes back into the slot, where StartJob's argument is read from below. With
    // the switch at 0 the host's own value is not read.
    WriteSlot(exchange, VB_SLOT_COPIES_MODE,
              DeriveCopiesMode(engine->copiesSwitch,
                               engine->copiesSwitch == 0 ? 0 : ReadSlot(exchange, VB_SLOT_COPIES_MODE)));

    int changed = store_.UpdatePageRecord(page);
    if (hostPageCounter_ == 0) {
        if (const int r = StartJob(exchange, ReadSlot(exchange, VB_SLOT_COPIES_MODE)); r != 0) return r;
        // The job was just started with this record, so StartPage must not end it and start it
        // again.
        changed = 0;
    }
    // Counted after a successful start, so a job that failed to start is tried again with the next
    // first band.
    ++hostPageCounter_;
    return StartPage(changed, exchange);
}

// ---- Job ------------------------------------------------------------------

int CBackEnd_Printer::CheckJobFits(const PageRecord& page, const MediaRecord& media)
{
    const int h = media.dotFactorX;
    const int v = media.lineFactorY;
    const int d = media.bitsPerDot;
    // OutputBand halves the line factor until it reaches 2, so other values do not work: 3 would
    // halve to 1 and take rows in pairs.
    if (h < 1 || d < 1 || (v != 1 && v != 2 && v != 4)) {
        Report("MediaInfo", kErrDataMissing);
        return kErrDataMissing;
    }
    // Whole bytes first, then times the bits per dot: 2 dots for each of 1001 pixels at 2 bits
    // give 251 x 2 = 502. OutputBand uses the same formula, so the two must change together.
    const int64_t bytesPerLine = (static_cast<int64_t>(h) * page.pixelWidth + 7) / 8 * d;
    // At least 1, so a table without planes still has to provide room for a line.
    const int64_t planes = std::max({linePlanes_, weavePlanes_, int32_t{1}});
    const int64_t byteWidth = page.byteWidth;
    // Buffers that BufferBytes left empty fail here, before a stage can write to them. Grey pages
    // also need room for two input rows, the number handed to each ProcessLines call.
    const bool fits = page.pixelWidth > 0 && page.pixelHeight > 0 && byteWidth > 0 &&
                      planes * bytesPerLine <= static_cast<int64_t>(lineBufferA_.size()) &&
                      byteWidth <= int64_t{128} * tableWidth_ &&
                      (page.colorModel != 0 || 2 * byteWidth <= static_cast<int64_t>(greyBuffer_.size()));
    if (!fits) {
        Report("LineBuffers", kErrDataMissing);
        return kErrDataMissing;
    }
    // OutputBand uses this row where a pair lacks its second row.
    zeroRow_.assign(static_cast<std::size_t>(byteWidth), 0);
    return 0;
}

int CBackEnd_Printer::OpenTransport()
{
    // The host's cancel value can only change between exports, so a printer
    // that stays busy or a transport that keeps failing would hold the host
    // here for ever: both retries are bounded.
    int busyLeft = retryLimits_.busyAttempts;
    int rebuildsLeft = retryLimits_.rebuildAttempts;
    const auto deadline = std::chrono::steady_clock::now() + retryLimits_.total;
    openFailure_.clear();
    for (;;) {
        IoPort* io = io_.Current();
        // A missing port counts as -1 and so leads to a rebuild like a failed open.
        const int answer = io != nullptr ? io->Open(0) : -1;
        // Why it failed, asked before a rebuild forgets it.
        if (answer != 0 && io != nullptr) openFailure_ = io->OpenFailureText();
        if (answer == -1) IO_Reset();
        // Ends the loop for success and for error codes that are not retried alike; the caller
        // tells them apart by the value.
        if (answer != -1 && answer != kTransportBusy) {
            status_.SetStatusField(kStatusState, 1, nullptr);
            status_.SetStatusField(kStatusPrinter, 3, nullptr);
            status_.SetStatusField(kStatusError, 0, nullptr);
            return answer;
        }
        status_.SetStatusField(kStatusState, 0, nullptr);
        if (store_.IsCancelled() == 1) return answer;
        if (io_.Current() == nullptr) return -1;  // nothing to retry with
        // A limit of 2 gives up at the third -1 answer. Busy answers are counted separately.
        if (answer == -1 && --rebuildsLeft < 0) return answer;
        if (answer == kTransportBusy && --busyLeft < 0) return answer;
        // The coming pause is counted in, so the wait does not sleep past the deadline.
        if (std::chrono::steady_clock::now() + retryLimits_.pause >= deadline) return answer;
        std::this_thread::sleep_for(retryLimits_.pause);
    }
}

// Starts the stages in order: halftone, weave, transport, then the printer commands. A failure in
// the weave or the transport ends what was started before it, so the next page can begin again
// from idle.
int CBackEnd_Printer::StartJob(ParamExchange* exchange, int copiesMode)
{
    copiesMode_ = copiesMode;
    store_.CountJob();

    MediaRecord media;
    if (!store_.GetMediaRecord(store_.GetParam(kParamMediaIndex), media)) {
        Report("MediaInfo", kErrDataMissing);
        return kErrDataMissing;
    }
    // Checked before a stage gets the buffers, because the stages write lines of this size into
    // them.
    if (const int r = CheckJobFits(store_.GetPageRecord(), media); r != 0) return r;

    if (const int r = halftone_->PrepareJob(exchange); r != 0) {
        Report("Halftone", r);
        return kErrHalftoneStart;
    }
    if (const int r = weave_->StartJob(lineBuffers_, exchange); r != 0) {
        Report("UQW", r);
        halftone_->EndJob(exchange);  // the next page sets the engines up afresh
        return kErrWeaveStart;
    }
    if (state_ == PrintState::kIdle) {
        if (const int r = OpenTransport(); r != 0) {
            Report("IO Open", r);
            if (!openFailure_.empty()) vbp::ConsoleWrite(openFailure_ + "\n");
            halftone_->EndJob(exchange);
            weave_->EndJob();
            return r;
        }
    }
    // Drops a spool still open from earlier, so its bytes cannot mix with this job's.
    if (spool_->IsOpen()) spool_->Discard();
    const int answer = commands_->InitPrinterCommand(exchange);
    store_.SetPageCounter(0);
    // Just the low 16 bits decide: an answer of 0x10000 counts as success.
    if (const int16_t low = Low16(answer); low != 0) {
        Report("InitPrinterCommand", low);
        return low;
    }
    // Set last, so after a failed start from idle StartPage and OutputBand still see no job.
    state_ = PrintState::kJobOpen;
    return 0;
}

int CBackEnd_Printer::StartPage(int changed, ParamExchange* exchange)
{
    if (state_ == PrintState::kIdle) return 0;
    // The new page differs from the running job. EndJob leaves the state idle, which makes
    // StartJob open the transport again, and the copies mode of the old job is kept.
    if (changed == 1) {
        if (const int r = EndJob(0, exchange); r != 0) return r;
        if (const int r = StartJob(exchange, copiesMode_); r != 0) return r;
    }
    state_ = PrintState::kPageOpen;
    const PageRecord page = store_.GetPageRecord();
    status_.SetStatusField(kStatusCopies, page.copies, nullptr);
    // Opened before the page-start command, so that bytes it passes to WriteData are recorded for
    // the copies.
    if (SpoolWanted(copiesMode_, page.copies)) spool_->Open();
    store_.CountPage();
    commands_->StartPrinterCommand(exchange);
    // Dots left from the previous page would otherwise reach this one.
    ClearLineBuffers();
    return 0;
}

int CBackEnd_Printer::OutputBand(const uint8_t* data, std::size_t dataBytes, int firstLine, int lineCount,
                                 ParamExchange* /*exchange*/)
{
    const PageRecord page = store_.GetPageRecord();
    MediaRecord media;
    const bool haveMedia = store_.GetMediaRecord(store_.GetParam(kParamMediaIndex), media);
    if (state_ == PrintState::kIdle) return -1;
    if (!haveMedia) return kErrDataMissing;

    const int64_t rowBytes = page.byteWidth;
    // Checked again because the row width comes from the stored page record, not from the Engine
    // that RenderBand tested.
    if (data == nullptr || firstLine < 0 || lineCount < 0 || rowBytes <= 0 ||
        static_cast<int64_t>(lineCount) * rowBytes > static_cast<int64_t>(dataBytes))
        return -1;
    if (zeroRow_.size() < static_cast<std::size_t>(rowBytes)) zeroRow_.assign(static_cast<std::size_t>(rowBytes), 0);

    const int h = media.dotFactorX;
    const int v = media.lineFactorY;
    const int d = media.bitsPerDot;
    const int bytesPerLine = static_cast<int>((static_cast<int64_t>(h) * page.pixelWidth + 7) / 8 * d);
    // Output lines, not input rows: 10 rows at a factor of 4 give 40 lines, handled in pairs.
    const int64_t total = static_cast<int64_t>(v) * lineCount;
    const int64_t firstOut = static_cast<int64_t>(v) * firstLine;
    status_.SetStatusField(kStatusPrinter, 3, nullptr);
    status_.SetStatusField(kStatusError, 0, nullptr);

    const int bw = static_cast<int>(rowBytes);
    const uint8_t* const zero = zeroRow_.data();
    int row = 0;  // input row of the band
    // Counts down how often the current row is still used. At 4, a row fills one pair, the factor
    // drops to 2, the row fills a second pair, and the factor returns to 4 for the next row. At 2
    // each row fills one pair; at 1 a pair takes two rows.
    int factor = v;
    for (int64_t i = 0; i < total; i += 2) {
        const uint8_t* rows[2];
        const uint8_t* current = row < lineCount ? data + static_cast<std::size_t>(row) * rowBytes : zero;
        if (factor == 1) {
            rows[0] = current;
            // An odd band's last pair has no second row: it reads as blank.
            rows[1] = row + 1 < lineCount ? current + rowBytes : zero;
            row += 2;
        } else if (factor == 2) {
            rows[0] = rows[1] = current;
            row += 1;
            factor = v;
        } else {
            rows[0] = rows[1] = current;
            factor /= 2;
        }
        // Blank pairs skip the halftone but still go to the weave below, which must see each line
        // to keep its place on the page.
        const int blank = IsBlank(rows[0], bw) && IsBlank(rows[1], bw) ? 1 : 0;
        const int line = static_cast<int>(firstOut + i);
        if (blank == 0 && halftone_->ProcessLines(page, lineBuffers_, line, bytesPerLine, page.colorModel, rows) != 0)
            return kErrHalftoneBand;
        if (weave_->PutLineA(line, page.pixelHeight, blank) < 0) return kErrWeaveLine;
        if (i + 1 < total && weave_->PutLineB(line + 1, page.pixelHeight, blank) < 0) return kErrWeaveLine;
    }
    return 0;
}

int CBackEnd_Printer::FinishPage(ParamExchange* exchange)
{
    if (state_ == PrintState::kIdle) return 0;
    // Set ahead of the work and taken back to kPageOpen below if the page's copies fail, because
    // EndJob chooses between ending and aborting by this state.
    state_ = PrintState::kPageFinished;
    weave_->EndPage();
    commands_->EndPageCommand(exchange);
    // Closed after the two page-end calls, so bytes they pass to WriteData still belong to the
    // recorded page.
    if (spool_->IsOpen()) spool_->Close();
    if (spool_->Failed()) {
        // The spool could not keep the page: its copies would be lost, so the
        // page fails and the job aborts instead of reporting them printed.
        vbp::ConsoleWrite("VORNE_BackEnd (RasterSpoolFile) could not write " + spool_->Where() +
                          ": the page's copies are not printed\n");
        spool_->Discard();
        state_ = PrintState::kPageOpen;
        return kErrSpoolWrite;
    }
    if (spool_->HasPage()) {
        bool cancelled = false;
        spool_->ReplaySpoolFile(ReplayCount(copiesMode_, store_.GetPageRecord().copies), exchange, cancelled);
        // A cut-short replay leaves the page unfinished, so the job aborts.
        if (cancelled) state_ = PrintState::kPageOpen;
    }
    IoPort* io = io_.Current();
    // The flush result is the page's result; without a port the page fails with -1.
    return io != nullptr ? io->Flush(0) : -1;
}

int CBackEnd_Printer::EndJob(int /*unused*/, ParamExchange* exchange)
{
    // Cleared even when no job is open.
    WriteSlot(exchange, VB_SLOT_COLOR_LINKS_READY, 0);
    if (state_ == PrintState::kIdle) return 0;
    // Any other open state, including a job without a page, takes the abort branch: the weave page
    // is ended and an open spool dropped before the abort command.
    if (state_ == PrintState::kPageFinished) {
        commands_->EndJobCommand(exchange);
    } else {
        weave_->EndPage();
        if (spool_->IsOpen()) spool_->Discard();
        commands_->AbortJobCommand(exchange);
    }
    // From here on a second call returns early, so the transport is not closed twice.
    state_ = PrintState::kIdle;
    if (IoPort* io = io_.Current(); io != nullptr) {
        io->Flush(0);
        io->Close(0);
    }
    // The halftone's answer is the job's result; the weave is ended whatever it says.
    const int answer = halftone_->EndJob(exchange);
    weave_->EndJob();
    return answer;
}

int CBackEnd_Printer::EndRenderJob(ParamExchange* exchange)
{
    const int answer = EndJob(0, exchange);
    // Reset even when the job ended with an error, since a count of 0 is what makes the next page
    // start a job.
    hostPageCounter_ = 0;
    status_.SetStatusField(kStatusState, 1, nullptr);
    status_.SetStatusField(kStatusCopies, 1, nullptr);
    status_.SetStatusField(kStatusPercent, 0, nullptr);
    return answer;
}

int CBackEnd_Printer::WriteData(const uint8_t* data, uint32_t length)
{
    int answer = 0;
    // Once the spool of a spool-only page failed, the rest of the page goes
    // nowhere: a page without its start must not reach the printer.
    const bool spoolOnly = copiesMode_ == 2 && (spool_->IsOpen() || spool_->Failed());
    if (!spoolOnly) {
        IoPort* io = io_.Current();
        unsigned sent = length;
        // Without a port the answer is -1, yet an open spool below still takes the bytes.
        answer = io != nullptr ? io->Write(data, &sent) : -1;
    }
    if (spool_->IsOpen() && length > 0) spool_->Append(data, length);
    return answer;
}

}  // namespace vbhost
