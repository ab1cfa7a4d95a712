/*
 * Keeps at most one temporary file open: Create first deletes any earlier one, positioned reads
 * and writes fail while none is open, and Delete forgets the file even when closing it reports a
 * failure.
 */
#include "weave/weave_spill_file.h"

namespace weave {

bool SpillFile::Create()
{
    Delete();
    file_ = vbp::TempFile::Create("CQW");
    return file_.has_value();
}

bool SpillFile::Write(uint64_t position, std::span<const uint8_t> data)
{
    return file_ && file_->file().WriteAt(position, data);
}

bool SpillFile::Read(uint64_t position, std::span<uint8_t> buffer)
{
    ++reads_;
    return file_ && file_->file().ReadAt(position, buffer);
}

bool SpillFile::Delete()
{
    if (!file_) return true;
    const bool ok = file_->Close();
    file_.reset();
    return ok;
}

const std::string& SpillFile::path() const
{
    static const std::string kNone;
    return file_ ? file_->path() : kNone;
}

}  // namespace weave
