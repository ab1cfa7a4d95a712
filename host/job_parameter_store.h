#pragma once
// CPrinterInfo: the job-parameter and printer-data store. The job parameters,
// the model tables ("cROMs\cROMs", "cROMs\MediaInfo", "cROMs\OptionInfo") and
// the stored page record are module-wide: every instance reads and writes the
// same values. The PPD option table, the cancel flag and the counters belong
// to each instance; the module uses those of the instance made at start.
#include <cstdint>

#include <vorne_backend.h>

#include "host/engine_table.h"
#include "host/media_info.h"
#include "host/option_info.h"
#include "host/page_record.h"

// Indices of the job parameters (bank 0 of JobParams).
namespace JobParam {
enum : int {
    InputSlot = 0,
    MediaIndex = 1,
    RgbProfileId = 4,
    BiDirectional = 5,
    AutoCut = 6,
    ColorMatchFlag = 7,
    CmykProfileId = 8,
    JobStartOption = 9,
    BottomMarginOption = 10,
    MediaGroup = 11,
    MarginMode = 12,
    QWflag = 13,
    NumericOption = 14,
    InkKind = 15,
    IntentOption = 17,
    TrailerPosition = 20,
    ModeIndex = 22,
    Duplex = 25,
    Tumble = 26,
    Collate = 27,
};
inline constexpr int kCount = 28;
}  // namespace JobParam

// CmykProfileId in bits 0-7, RgbProfileId in bits 8-15 and the media profile
// index of the current media in bits 16-23 (combined without masking).
using ColorSignature = int32_t;

inline constexpr int kJobParamBankBytes = JobParam::kCount * 4;  // what myPPAstart passes
inline constexpr int kMediaNameTable = 4000;                     // string table of the media names
inline constexpr int kStoreMissingData = -11003;

class CPrinterInfo {
public:
    CPrinterInfo();

    // Loads the model tables, allocates the banks and loads the PPD into this
    // instance's option table: 0, or -11003 (missing table, malformed table,
    // more than 512 media, or no PPD).
    int Init(int bankBytes, int spare);
    // Frees the module-wide tables, banks and page record.
    void Release();

    // Job parameter index of bank 0 (bank 0) or bank 1 (any other bank). An
    // index outside 0-27 reads 0 and writes nothing.
    int32_t GetParam(int index, int bank) const;
    void SetParam(int32_t value, int index, int bank);

    // part 0: CmykProfileId | RgbProfileId << 8 | media profile index << 16;
    // 1, 2, 3: one of those parts; any other part is answered unchanged.
    ColorSignature GetColorSignature(unsigned part) const;
    // Selects the media of a MediaType name ("P101": an upper-case letter and
    // the three digits of the media code): 1 when a record was found and
    // MediaIndex set, else 0.
    int16_t SetMediaType(const char* name);

    // Byte byteIndex of option record record of the base option file of the
    // current ink kind, sign-extended: 0, -1 (outside the file) or -11003.
    int16_t GetOptionByte(int record, int byteIndex, int16_t* out) const;
    // Option record record, from the user copy when present: 0, -1 or -11003.
    int GetOptionRecord(int record, uint8_t out[vbhost::kOptionRecordSize]) const;
    // The whole engine table (zeros before Init).
    void GetEngineTable(uint8_t out[vbhost::kEngineTableSize]) const;
    int GetPlaneCount() const;
    // Media record index; nothing is copied for an index outside the table.
    void GetMediaRecord(int index, uint8_t out[vbhost::kMediaRecordSize]) const;
    // Records of the media table (0 before Init).
    int GetMediaCount() const;
    // The media's 1-based position among the media with a profile for the
    // current ink kind; 0 when it has none.
    int16_t GetMediaProfileIndex(int mediaIndex) const;
    void BuildMediaProfileIndex();

    // Stores page; 1 when it differs from the stored record in a field that
    // makes a new printer job, else 0.
    int UpdatePageRecord(const vbhost::PageRecord* page);
    void GetPageRecord(vbhost::PageRecord* out) const;

    int32_t IsCancelled() const { return cancel_; }
    void SetCancel(int32_t value) { cancel_ = value; }

    // Fills this instance's option table from the PPD and the hidden
    // keywords from table 1000: the PPD reader's answer (0 or -1).
    int LoadPpd();
    // Translation text of option option of the "*PageSize" group: 0 or -1.
    int GetPageSizeOptionText(int option, char* out) const;
    const PrinterOptionInfo& OptionInfo() const { return optionInfo_; }

    void SetExtraItemFlag(int flag) { extraItemFlag_ = (flag & 0xFF) == 1 ? 1 : 0; }
    int32_t ExtraItemFlag() const { return extraItemFlag_; }

    int32_t PageCounter() const { return pageCounter_; }
    void SetPageCounter(int32_t value) { pageCounter_ = value; }
    int32_t JobCounter() const { return jobCounter_; }
    void SetJobCounter(int32_t value) { jobCounter_ = value; }

private:
    PrinterOptionInfo optionInfo_;
    int32_t cancel_ = 0;
    int32_t pageCounter_ = 0;
    int32_t extraItemFlag_ = 0;
    int32_t jobCounter_ = 0;
};
