#pragma once
// The weave spill file: line slots that do not fit into memory live in a
// temporary file "CQW......" in the temporary folder (mode 0600), deleted
// when the engine closes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/temp_file.h"

namespace weave {

class SpillFile {
public:
    bool Create();
    bool IsOpen() const { return file_.has_value(); }
    bool Write(uint64_t position, std::span<const uint8_t> data);
    bool Read(uint64_t position, std::span<uint8_t> buffer);
    // Closes and deletes the file; true when there was none or both worked.
    bool Delete();
    const std::string& path() const;
    // Reads made since creation (each one call of the file layer).
    uint64_t reads() const { return reads_; }

private:
    std::optional<vbp::TempFile> file_;
    uint64_t reads_ = 0;
};

}  // namespace weave
