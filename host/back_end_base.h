#pragma once
// The base of the back-end objects (CBackEnd): the module-wide status and ink
// records the host receives from myPPAstatus, and the services that fill them
// from the printer's status replies.
//
// Status fields are handed over as the bytes from the field's id on: byte 0
// the id, byte 1 the data length L, then L data bytes. The view may run on
// past the field (to the end of the reply); nothing is read beyond it.
#include <vorne_backend.h>

#include "host/print_stages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vbhost {

// Job parameters the status replies set.
inline constexpr int kParamInputSlot = 0;
inline constexpr int kParamInkKind = 15;

inline constexpr std::size_t kStatusMessageCopy = 255;
inline constexpr std::size_t kSerialNumberChars = 10;

// One copy for the whole module, shared by every back-end object.
struct StatusRecords {
    PrinterStatus status{};
    InkInfo ink{};
    std::vector<uint8_t> block32;  // last status field 32 and the byte after it
    std::array<char, kSerialNumberChars + 1> serial{};
    std::vector<uint8_t> calibration;  // the last calibration file loaded
    // Set by the status callback while its function runs: a query then
    // leaves the printer alone.
    bool busy = false;
};

class CBackEnd : public BackEndBase {
public:
    CBackEnd(std::shared_ptr<StatusRecords> records, JobStore& store);
    ~CBackEnd() override = default;

    int AllocStatusRecords() override;
    void FreeStatusRecords() override;
    // Runs the first-run housekeeping given with SetAfterUpdate (0 without).
    int InitializeAfterUpdate() override;
    int GetStoredStatus(PrinterStatus* out, InkInfo* inkOut) override;
    void SetStatusField(unsigned field, int32_t value, const char* text) override;

    void ParseInkLevels(std::span<const uint8_t> field);
    void ParseIqField(std::string_view text);
    void ParseInkField(std::string_view text);
    void SetField13(uint8_t value);
    void KeepStatusBlock32(std::span<const uint8_t> field);
    // The kept field 32 (empty when none has arrived).
    std::span<const uint8_t> GetStatusBlock32() const;
    void SetSerialNumber(std::span<const uint8_t> field);
    void SetInputSlotFromStatus(uint8_t paperPath);
    // The calibration file of the media for the printer of the last serial
    // number received (empty when there is none); replaces the one before.
    std::span<const uint8_t> LoadCalibrationData(int mediaId);

    void SetAfterUpdate(std::function<int()> housekeeping) { afterUpdate_ = std::move(housekeeping); }

    StatusRecords& records() { return *records_; }
    const std::shared_ptr<StatusRecords>& sharedRecords() const { return records_; }
    JobStore& store() { return store_; }

private:
    std::shared_ptr<StatusRecords> records_;
    JobStore& store_;
    std::function<int()> afterUpdate_;
};

}  // namespace vbhost
