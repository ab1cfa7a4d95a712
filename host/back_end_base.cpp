/*
 * Keeps the printer's latest status and ink readings and fills them from its replies. The methods
 * that take reply fields write into one StatusRecords object, which several back-end objects may
 * share, or into the job store; GetStoredStatus copies the readings out to a caller.
 * ParseInkLevels and ParseInkField also store the ink kind as a job parameter. LoadCalibrationData
 * looks up its file by that ink kind and the stored serial number, so both have to be set before
 * it runs. No lock is taken here.
 */
#include "host/back_end_base.h"

#include "host/calibration.h"
#include "host/text_utilities.h"

#include <algorithm>
#include <cstring>

namespace vbhost {
namespace {

// Colour codes of the ink-level entries of status field 15.
enum InkColourCode : uint8_t {
    kCodeBlack = 0,
    kCodeCyan = 1,
    kCodeMagenta = 2,
    kCodeYellow = 3,
    kCodeLightCyan = 4,
    kCodeLightMagenta = 5,
    kCodeLightBlack = 8,
    kCodeLightLightBlack = 12,
};

// The pointer leads into the ink record passed in, so ParseInkLevels writes the level straight
// through it. Codes without an entry, such as 6 or 9, give null and the caller has to test for
// that.
uint8_t* InkLevelOf(InkInfo& ink, uint8_t code)
{
    switch (code) {
    case kCodeBlack: return &ink.black;
    case kCodeCyan: return &ink.cyan;
    case kCodeMagenta: return &ink.magenta;
    case kCodeYellow: return &ink.yellow;
    case kCodeLightCyan: return &ink.lightCyan;
    case kCodeLightMagenta: return &ink.lightMagenta;
    case kCodeLightBlack: return &ink.lightBlack;
    case kCodeLightLightBlack: return &ink.lightLightBlack;
    default: return nullptr;
    }
}

// Character i of the text, or 0 past its end (the reply buffer is zero-filled
// behind the reply, so a short text reads as zeros there).
char CharAt(std::string_view text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }

// The high digit comes first: digit values 3 and 12 give 3 x 16 + 12 = 60.
uint8_t HexByteAt(std::string_view text, std::size_t i)
{
    const unsigned high = HexDigitValue(CharAt(text, i));
    const unsigned low = HexDigitValue(CharAt(text, i + 1));
    return static_cast<uint8_t>(high * 16 + low);
}

}  // namespace

// Without records the object makes a set of its own, which no other object sees unless it is
// passed on through sharedRecords. The store is held by reference and has to outlive the object.
CBackEnd::CBackEnd(std::shared_ptr<StatusRecords> records, JobStore& store)
    : records_(records ? std::move(records) : std::make_shared<StatusRecords>()), store_(store)
{}

int CBackEnd::AllocStatusRecords()
{
    records_->status = PrinterStatus{};
    records_->ink = InkInfo{};
    return 1;
}

// Empties the contents but keeps the records object, which others may share. The serial number and
// the busy mark are not touched.
void CBackEnd::FreeStatusRecords()
{
    records_->status = PrinterStatus{};
    records_->ink = InkInfo{};
    records_->block32.clear();
    records_->block32.shrink_to_fit();
    records_->calibration = {};
}

// The test is needed because calling an empty std::function throws.
int CBackEnd::InitializeAfterUpdate() { return afterUpdate_ ? afterUpdate_() : 0; }

// Either pointer may be null to skip that half. Members are copied one by one, so a member added
// to either struct reaches the caller only when it is added here too.
int CBackEnd::GetStoredStatus(PrinterStatus* out, InkInfo* inkOut)
{
    if (out != nullptr) {
        const PrinterStatus& s = records_->status;
        out->state = s.state;
        out->copies = s.copies;
        out->percent = s.percent;
        out->printerStatus = s.printerStatus;
        out->errorCode = s.errorCode;
        std::memcpy(out->message, s.message, kStatusMessageCopy);
    }
    if (inkOut != nullptr) {
        const InkInfo& k = records_->ink;
        inkOut->inkDataArrived = k.inkDataArrived;
        inkOut->inkCount = k.inkCount;
        inkOut->inkMode = k.inkMode;
        inkOut->cyan = k.cyan;
        inkOut->magenta = k.magenta;
        inkOut->yellow = k.yellow;
        inkOut->black = k.black;
        inkOut->lightCyan = k.lightCyan;
        inkOut->lightMagenta = k.lightMagenta;
        inkOut->lightBlack = k.lightBlack;
        inkOut->lightLightBlack = k.lightLightBlack;
        inkOut->field13 = k.field13;
        std::memcpy(inkOut->serialNumber, k.serialNumber, sizeof k.serialNumber);
    }
    return 0;
}

void CBackEnd::SetStatusField(unsigned field, int32_t value, const char* text)
{
    PrinterStatus& s = records_->status;
    switch (field) {
    case kStatusState: s.state = value; break;
    case kStatusCopies: s.copies = value; break;
    case kStatusPercent: s.percent = value; break;
    case kStatusPrinter: s.printerStatus = value; break;
    case kStatusError: s.errorCode = value; break;
    case kStatusMessage:
        // Clearing the whole buffer first keeps the tail of a longer earlier message from showing
        // behind a shorter one.
        std::memset(s.message, 0, sizeof s.message);
        // The message is taken only with value 0; any other value empties it.
        if (value == 0 && text != nullptr) std::strncpy(s.message, text, kStatusMessageCopy);
        break;
    default: break;
    }
}

// Each entry carries its colour code in the second byte and its level in the third. With L = 7 and
// entry size 3, entries start at bytes 3 and 6 and the field ends at 9, so both are read. A colour
// the field does not list keeps its earlier level.
void CBackEnd::ParseInkLevels(std::span<const uint8_t> field)
{
    InkInfo& ink = records_->ink;
    ink.inkDataArrived = 1;
    ink.inkCount = 8;
    if (field.size() < 2) {
        ink.inkMode = 3;
        return;
    }
    const int length = field[1];
    // The entries lie behind the entry-size byte and cover L - 1 bytes; an
    // entry is read only when its three bytes lie inside both the field and
    // the reply. The walk counts in full integers: a count that wrapped at
    // 8 bits could circle for ever.
    const std::size_t fieldEnd = std::min(field.size(), static_cast<std::size_t>(length) + 2);
    const int entrySize = field.size() > 2 ? field[2] : 0;
    // A size of 0 would never advance the walk, so such a field yields no levels.
    if (entrySize > 0) {
        for (int consumed = 0; consumed < length - 1; consumed += entrySize) {
            const std::size_t at = 3 + static_cast<std::size_t>(consumed);
            if (at + 3 > fieldEnd) break;
            const uint8_t code = field[at + 1];
            uint8_t* level = InkLevelOf(ink, code);
            // The loop's own step still runs on continue, so an unknown colour is passed over and
            // later entries are read.
            if (level == nullptr) continue;
            *level = field[at + 2];
            if (code == kCodeBlack) store_.SetParam(0, kParamInkKind);
        }
    }
    ink.inkMode = (field.size() > 3 && field[3] == 11) ? 1 : 3;
}

// The text is read as seven pairs of hex digits at fixed places. The light inks come as magenta,
// black, cyan, which is not the order of the colour codes above.
void CBackEnd::ParseIqField(std::string_view text)
{
    InkInfo& ink = records_->ink;
    ink.inkDataArrived = 1;
    ink.inkCount = 8;
    ink.inkMode = 3;
    ink.black = HexByteAt(text, 0);
    ink.cyan = HexByteAt(text, 2);
    ink.magenta = HexByteAt(text, 4);
    ink.yellow = HexByteAt(text, 6);
    ink.lightMagenta = HexByteAt(text, 8);
    ink.lightBlack = HexByteAt(text, 10);
    ink.lightCyan = HexByteAt(text, 12);
    ink.lightLightBlack = 0;
}

// The first character picks the ink mode; unless it is '5', character 30 picks ink kind 2 or 1. A
// text shorter than 31 characters reads as 0 there and gives kind 1.
void CBackEnd::ParseInkField(std::string_view text)
{
    InkInfo& ink = records_->ink;
    if (CharAt(text, 0) == '5') {
        ink.inkMode = 3;
        store_.SetParam(0, kParamInkKind);
        return;
    }
    ink.inkMode = 1;
    store_.SetParam(CharAt(text, 30) == 'B' ? 2 : 1, kParamInkKind);
}

void CBackEnd::SetField13(uint8_t value) { records_->ink.field13 = value; }

// L + 3 bytes are kept: with L = 4 that is 7, so a view of 6 bytes gives those 6 and a final zero.
// A view too short to hold L leaves the previous block in place.
void CBackEnd::KeepStatusBlock32(std::span<const uint8_t> field)
{
    if (field.size() < 2) return;
    // The copy holds the field and the byte behind it; where the reply ends
    // sooner, the rest stays zero.
    const std::size_t size = static_cast<std::size_t>(field[1]) + 3;
    std::vector<uint8_t>& kept = records_->block32;
    kept.assign(size, 0);
    std::copy_n(field.begin(), std::min(size, field.size()), kept.begin());
}

// The view points into the kept vector, so the next KeepStatusBlock32 or FreeStatusRecords
// invalidates it.
std::span<const uint8_t> CBackEnd::GetStatusBlock32() const { return records_->block32; }

void CBackEnd::SetSerialNumber(std::span<const uint8_t> field)
{
    auto& serial = records_->serial;
    // The array has one char more than the loop can fill, so the text stays zero-terminated for
    // LoadCalibrationData, which passes it on as a plain C string.
    serial.fill('\0');
    const std::size_t available = field.size() > 2 ? field.size() - 2 : 0;
    const std::size_t n = std::min(kSerialNumberChars, available);
    for (std::size_t i = 0; i < n && field[2 + i] != 0; ++i) serial[i] = static_cast<char>(field[2 + i]);
    InkInfo& ink = records_->ink;
    std::memset(ink.serialNumber, 0, sizeof ink.serialNumber);
    std::memcpy(ink.serialNumber, serial.data(), kSerialNumberChars);
}

std::span<const uint8_t> CBackEnd::LoadCalibrationData(int mediaId)
{
    // Emptied first, so that a load that throws does not leave the curves of the previous media
    // behind. The returned view lasts until the next load or FreeStatusRecords.
    records_->calibration = {};
    records_->calibration =
        vbhost::LoadCalibrationData(mediaId, store_.GetParam(kParamInkKind), records_->serial.data());
    return records_->calibration;
}

// Path 2 becomes slot 1, path 3 becomes slot 0, and any other value becomes slot 3.
void CBackEnd::SetInputSlotFromStatus(uint8_t paperPath)
{
    const int32_t slot = paperPath == 2 ? 1 : paperPath == 3 ? 0 : 3;
    store_.SetParam(slot, kParamInputSlot);
}

}  // namespace vbhost
