#pragma once
// The copies spool: a page printed in several copies is produced once, its
// printer bytes (from the page set-up to the form feed) go into
// "RasterSpoolFile", and the file is sent again for the further copies.
//
// Copies modes: 0 never spool; 1 print the page and spool it when it has
// more than one copy, replay copies - 1 times; 2 spool every page and send
// it only by replay, copies times.
#include "host/print_stages.h"
#include "platform/files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vbhost {

inline constexpr const char* kRasterSpoolFile = "RasterSpoolFile";
inline constexpr std::size_t kReplayBlockBytes = 65536;

// Exchange slot 3 at the first band of a page: 0 without the Engine's
// copies switch; else 2 when bit 1 of the slot's value is set, else 1.
int32_t DeriveCopiesMode(int32_t copiesSwitch, int32_t slotValue);
// Whether the page start opens the spool file.
bool SpoolWanted(int32_t copiesMode, int32_t copies);
// The count handed to the replay (which sends the file count - 1 times).
int32_t ReplayCount(int32_t copiesMode, int32_t copies);

class RasterSpool : public CopiesSpool {
public:
    // path: the spool file (kRasterSpoolFile in the current folder).
    RasterSpool(IoAccess& io, BackEndBase& status, JobStore& store, std::string path = kRasterSpoolFile);
    ~RasterSpool() override;

    bool Open() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    void Append(const uint8_t* data, uint32_t length) override;
    void Close() override;
    void Discard() override;
    bool Failed() const override { return failed_; }
    bool HasPage() const override { return ready_; }
    std::string Where() const override;
    // 0, -1 when the file does not open (it is then left in place), or the
    // first non-zero answer of the transport.
    int ReplaySpoolFile(int count, ParamExchange* exchange, bool& cancelled) override;

    const std::string& path() const { return path_; }

private:
    int SendBlock(const uint8_t* data, unsigned length);
    void Remove();

    IoAccess& io_;
    BackEndBase& status_;
    JobStore& store_;
    std::string path_;
    vbp::Stream stream_;
    bool ready_ = false;   // closed and complete, waiting for the replay
    bool failed_ = false;  // this page's spool lost bytes
    std::vector<uint8_t> transfer_;
};

}  // namespace vbhost
