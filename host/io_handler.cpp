/*
 * Connects the back end to the printer through two libraries loaded at run time, whose entries are
 * looked up by name and kept as pointers. The constructor loads both, and one can be missing while
 * the other still works. Open and Close choose between the status channel and the data transport
 * by mode. On the data side Open starts a fresh failure record, Write adds the first failure to it
 * and Flush reports it, so a job runs Open, Write, Flush, Close. The printer name comes from the
 * registry each time it is needed.
 */
#include "host/io_handler.h"

#include "host/byte_fields.h"
#include "host/registry_utilities.h"
#include "platform/system_info.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vbhost {
namespace {

constexpr int kDeviceKind = 1;
constexpr uint16_t kUsableChannelFlags = 0x7;

template <class Fn>
Fn Lookup(const std::optional<vbp::DynamicLibrary>& library, const char* name)
{
    // Null when the library is not loaded, so the pointer has to be tested before it is called.
    return library ? library->Function<Fn>(name) : nullptr;
}

// The two-step query of the status library: the size first, then the data
// into a zero-filled buffer of that size. The second call's answer, or the
// first negative one.
template <class Fn>
int32_t QueryBuffer(Fn fn, const std::string& name, std::vector<uint8_t>& buffer)
{
    uint32_t size = 0;
    const int32_t sized = fn(kDeviceKind, name.c_str(), nullptr, &size);
    if (sized < 0) return sized;
    buffer.assign(size, 0);
    // data() of an empty vector need not be null, so a size of 0 is passed on as an explicit null.
    return fn(kDeviceKind, name.c_str(), buffer.empty() ? nullptr : buffer.data(), &size);
}

}  // namespace

std::optional<int32_t> FindUsableChannel(std::span<const uint8_t> entries, int32_t count)
{
    // A count beyond the entries the buffer holds is held to them.
    const std::size_t n =
        std::min<std::size_t>(count > 0 ? static_cast<std::size_t>(count) : 0, entries.size() / KT_CHANNEL_ENTRY_BYTES);
    // With 8-byte entries, a 20-byte buffer and a count of 5 give min(5, 2) = 2 entries to look
    // at; a negative count gives none.
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* entry = entries.data() + i * KT_CHANNEL_ENTRY_BYTES;
        // The id is the first four bytes, the flags the two after them. Flags 0x000F pass, since
        // 0x000F & 7 is 7; flags 0x0005 do not, as bit 1 is clear.
        if ((LoadLe16(entry + 4) & kUsableChannelFlags) == kUsableChannelFlags) return LoadLeI32(entry);
    }
    return std::nullopt;
}

std::string ReadPrinterName()
{
    RegKey key;
    if (OpenRegKey(kPrinterKey, &key) != vbp::kRegSuccess && CreateRegKey(kPrinterKey, &key) != vbp::kRegSuccess)
        return {};
    // Zero-filled, so the text ends at a zero byte even if nothing is written into it.
    std::array<char, 261> name{};
    GetRegString(key, kPrinterNameValue, name, "");
    CloseRegKey(key);
    return name.data();
}

IOHandler::IOHandler(int, int, int, int)
{
    LoadTransport();
    const std::string printerName = ReadPrinterName();
    // Init_Xprt gets the name read at construction. A name changed later reaches the transport
    // through a new handler, while the status channel and the failure text read it afresh.
    if (transportReady_) initXprt_(XprtInitRecord{}, 0, 0, printerName.c_str());

    statusLibrary_ = vbp::DynamicLibrary::Load(vbp::SystemFolder() + "\\" + kStatusLibrary);
    // Without the status library the handler still serves the data transport; statusReady_ stays 0
    // and the status entries stay null.
    if (!statusLibrary_) return;
    ktInitialize_ = Lookup<KTInitializeFn>(statusLibrary_, "KTInitialize");
    ktRelease_ = Lookup<KTReleaseFn>(statusLibrary_, "KTRelease");
    ktGetDeviceId_ = Lookup<KTGetDeviceIDFn>(statusLibrary_, "KTGetDeviceID");
    ktGetAvailableChannel_ = Lookup<KTGetAvailableChannelFn>(statusLibrary_, "KTGetAvailableChannel");
    ktOpenChannel_ = Lookup<KTOpenChannelFn>(statusLibrary_, "KTOpenChannel");
    ktCloseChannel_ = Lookup<KTCloseChannelFn>(statusLibrary_, "KTCloseChannel");
    ktGetStatus_ = Lookup<KTGetStatusFn>(statusLibrary_, "KTGetStatus");
    if (ktInitialize_ != nullptr && ktInitialize_() == 0) statusReady_ = 1;
}

IOHandler::~IOHandler()
{
    // Each library's own closing entry is called before that library is let go, because the
    // pointer leads into its code.
    if (transportReady_) disposeXprt_(0);
    transportLibrary_.reset();
    if (statusReady_ != 0 && ktRelease_ != nullptr && ktRelease_() > 0) statusReady_ = 0;
    statusLibrary_.reset();
}

int IOHandler::LoadTransport()
{
    // The flag goes down first and comes up after the sixth entry is found. The other methods test
    // this flag and not the single pointers, so a partly resolved library counts as missing.
    transportReady_ = false;
    transportLibrary_ = vbp::DynamicLibrary::Load(kTransportLibrary);
    if (!transportLibrary_) return -1;
    initXprt_ = Lookup<InitXprtFn>(transportLibrary_, "Init_Xprt");
    if (initXprt_ == nullptr) return -1;
    disposeXprt_ = Lookup<DisposeXprtFn>(transportLibrary_, "Dispose_Xprt");
    if (disposeXprt_ == nullptr) return -1;
    openXprt_ = Lookup<OpenXprtFn>(transportLibrary_, "Open_Xprt");
    if (openXprt_ == nullptr) return -1;
    closeXprt_ = Lookup<CloseXprtFn>(transportLibrary_, "Close_Xprt");
    if (closeXprt_ == nullptr) return -1;
    writeXprt_ = Lookup<WriteXprtFn>(transportLibrary_, "Write_Xprt");
    if (writeXprt_ == nullptr) return -1;
    statusXprt_ = Lookup<StatusXprtFn>(transportLibrary_, "Status_Xprt");
    if (statusXprt_ == nullptr) return -1;
    transportReady_ = true;
    return 0;
}

int IOHandler::Open(int mode)
{
    if (mode == kStatusChannelMode) return OpenStatusChannel();
    if (!transportReady_) return kTransportMissing;
    const XprtOpenRecord record{0, 0, 3};
    const int answer = openXprt_(&record);
    // Kept for OpenFailureText, which words the reason after the open has failed.
    openAnswer_ = answer;
    dataOpen_ = answer == 0;
    // A failure belongs to one job; left standing, it would make Flush report the previous job's
    // error in this one.
    writeFailure_ = 0;
    return answer;
}

int IOHandler::Close(int mode)
{
    if (mode == kStatusChannelMode) return CloseStatusChannel();
    if (transportReady_) closeXprt_(0);
    // From here Flush answers 0 and a failing Write is not recorded, until the next successful
    // Open.
    dataOpen_ = false;
    return 0;
}

int IOHandler::Write(const uint8_t* data, unsigned* length)
{
    if (!transportReady_ || data == nullptr || length == nullptr) return 0;
    const int answer = writeXprt_(data, *length);
    // A printer that went away during the job is a failure of the job; a
    // write with no job open sends nothing and is no failure.
    if (!dataOpen_ || answer >= 0) return 0;
    // The first failure is kept because later ones tend to be its consequences. If writes answer
    // -5 and then -32, Write returns each in turn, but Flush returns -5.
    if (writeFailure_ == 0) writeFailure_ = answer;
    return answer;
}

int IOHandler::Flush(int)
{
    if (!dataOpen_) return 0;
    static constexpr uint8_t kNothing = 0;
    // A write of no bytes still gets a valid pointer.
    const int answer = transportReady_ ? writeXprt_(&kNothing, 0) : 0;
    if (answer < 0 && writeFailure_ == 0) writeFailure_ = answer;
    // Returns the recorded failure rather than this call's answer, so an earlier failed write is
    // reported even when the flush itself succeeds.
    return writeFailure_;
}

std::string IOHandler::OpenFailureText()
{
    const std::string printer = "Printer \"" + ReadPrinterName() + "\"";
    // Tested before openAnswer_, because Open returns without setting that field when the
    // transport is missing.
    if (!transportReady_) return printer + ": the transport library " + kTransportLibrary + " did not load";
    if (openAnswer_ == 0) return {};
    if (openAnswer_ == XPRT_BUSY) return printer + ": the printer stayed busy";
    // The transport's status is taken as a negated errno value: -2 becomes 2, which is ENOENT.
    const int error = -statusXprt_(0);
    switch (error) {
    case 0: return printer + ": the name selects no printer";
    case ENOENT: return printer + ": no such file, device or folder";
    case EISDIR: return printer + ": a folder is not a printer";
    case EACCES: return printer + ": permission denied";
    case EADDRNOTAVAIL: return printer + ": the host name does not resolve";
    case ETIMEDOUT: return printer + ": the printer did not answer in time";
    default: return printer + ": " + std::strerror(error);
    }
}

int IOHandler::GetStatus(char* buffer, unsigned size)
{
    if (ktGetStatus_ == nullptr || buffer == nullptr) return -1;
    // The library gets a local copy of the size, so a length it writes back does not reach the
    // caller.
    uint32_t inOut = size;
    const int32_t answer = ktGetStatus_(channel_, buffer, &inOut);
    return answer < 0 ? -1 : answer;
}

int IOHandler::OpenStatusChannel()
{
    if (statusReady_ == 0 || ktGetDeviceId_ == nullptr || ktGetAvailableChannel_ == nullptr ||
        ktOpenChannel_ == nullptr)
        return 0;
    const std::string name = ReadPrinterName();
    std::vector<uint8_t> deviceId;
    const int32_t idAnswer = QueryBuffer(ktGetDeviceId_, name, deviceId);
    // Of the device ID query only the answer matters here: a negative one ends the open before
    // channels are asked for.
    if (idAnswer < 0) return idAnswer;
    std::vector<uint8_t> channels;
    const int32_t count = QueryBuffer(ktGetAvailableChannel_, name, channels);
    if (count < 0) return count;

    const std::optional<int32_t> id = FindUsableChannel(channels, count);
    if (!id) return count;
    const int32_t handle = ktOpenChannel_(kDeviceKind, name.c_str(), *id);
    channel_ = handle;
    // Success answers the number of channels, not the handle; the handle is kept in channel_ for
    // GetStatus and CloseStatusChannel.
    return handle < 0 ? handle : count;
}

int IOHandler::CloseStatusChannel()
{
    if (ktCloseChannel_ == nullptr) return -1;
    if (channel_ == 0) return 0;
    const int32_t answer = ktCloseChannel_(channel_);
    // Zero stands for no open channel, so a second close returns 0 without calling the library.
    channel_ = 0;
    return answer < 0 ? -1 : 0;
}

}  // namespace vbhost
