/*
 * Keeps one page's printer bytes in a file and sends them again for further copies. A page goes
 * through Open, Append, Close and then ReplaySpoolFile. stream_ is set while the page is written,
 * ready_ once the file has closed without error, and failed_ when opening or writing lost it. The
 * replay sends the file through the current port and then removes it.
 */
#include "host/copies_spool.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vbhost {

int32_t DeriveCopiesMode(int32_t copiesSwitch, int32_t slotValue)
{
    if (copiesSwitch == 0) return 0;
    return (slotValue & 2) != 0 ? 2 : 1;
}

bool SpoolWanted(int32_t copiesMode, int32_t copies) { return (copiesMode != 0 && copies > 1) || copiesMode == 2; }

// The replay sends the file count - 1 times, so mode 2 adds one: 3 copies hand over 4 and send 3.
// Mode 1 hands over 3 and sends 2, after the page already printed.
int32_t ReplayCount(int32_t copiesMode, int32_t copies) { return copiesMode == 2 ? copies + 1 : copies; }

RasterSpool::RasterSpool(IoAccess& io, BackEndBase& status, JobStore& store, std::string path)
    : io_(io), status_(status), store_(store), path_(std::move(path)), transfer_(kReplayBlockBytes)
{}

RasterSpool::~RasterSpool() { Discard(); }

bool RasterSpool::Open()
{
    ready_ = false;
    stream_ = vbp::OpenStream(path_, "wb");
    failed_ = stream_ == nullptr;
    return stream_ != nullptr;
}

void RasterSpool::Append(const uint8_t* data, uint32_t length)
{
    if (!stream_ || length == 0 || data == nullptr) return;
    // A short write (a full disk, a file-size limit) loses the page's
    // copies: the file goes at once and the page is marked failed.
    if (std::fwrite(data, 1, length, stream_.get()) != length) {
        // Dropping the stream closes the file before the delete and turns later Append and Close
        // calls into no-ops, so ready_ stays false for this page.
        stream_.reset();
        Remove();
        failed_ = true;
    }
}

void RasterSpool::Close()
{
    if (!stream_) return;
    // A failed flush at close loses bytes: the file is not fit for replay.
    if (std::fclose(stream_.release()) != 0) {
        Remove();
        failed_ = true;
        return;
    }
    ready_ = true;
}

void RasterSpool::Discard()
{
    // Must be taken before the reset clears stream_. An object that holds no page leaves the path
    // alone, so its destructor does not delete a file it did not write.
    const bool held = stream_ != nullptr || ready_;
    stream_.reset();
    if (held) Remove();
    ready_ = false;
    failed_ = false;
}

std::string RasterSpool::Where() const
{
    const std::string native = vbp::NativePath(path_);
    if (!native.empty() && native.front() == '/') return native;
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? native : (folder / native).string();
}

void RasterSpool::Remove() { std::remove(vbp::NativePath(path_).c_str()); }

int RasterSpool::SendBlock(const uint8_t* data, unsigned length)
{
    IoPort* port = io_.Current();
    if (port == nullptr) return -1;
    return port->Write(data, &length);
}

int RasterSpool::ReplaySpoolFile(int count, ParamExchange*, bool& cancelled)
{
    cancelled = false;
    const int copies = count & 0x7FFF;
    vbp::Stream in = vbp::OpenStream(path_, "rb");
    if (!in) return -1;
    ready_ = false;
    std::fseek(in.get(), 0, SEEK_END);
    const long size = std::ftell(in.get());

    int answer = 0;
    for (int k = 1; k < copies && answer == 0; ++k) {
        std::fseek(in.get(), 0, SEEK_SET);
        // With count 3 the two passes report 2 and then 1.
        status_.SetStatusField(kStatusCopies, count - k, nullptr);
        int64_t sent = 0;
        for (;;) {
            const std::size_t got = std::fread(transfer_.data(), 1, transfer_.size(), in.get());
            if (got == 0) break;
            sent += static_cast<int64_t>(got);
            // The 64-bit product keeps a large file from overflowing, and the size test avoids a
            // division by zero. 65536 of 200000 bytes give 32.
            if (size > 0) status_.SetStatusField(kStatusPercent, static_cast<int32_t>(sent * 100 / size), nullptr);
            if (store_.IsCancelled() == 1) {
                // A cancelled copy ends with one block of zeros, so that the
                // printer's raster data is closed off cleanly.
                std::fill(transfer_.begin(), transfer_.end(), uint8_t{0});
                answer = SendBlock(transfer_.data(), static_cast<unsigned>(transfer_.size()));
                cancelled = true;
                break;
            }
            answer = SendBlock(transfer_.data(), static_cast<unsigned>(got));
            if (answer != 0) break;
        }
    }
    in.reset();
    Remove();
    ready_ = false;
    return answer;
}

}  // namespace vbhost
