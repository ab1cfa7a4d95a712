// Fuzz target for the job-settings text: every item must address one of the
// 28 job parameters, whatever the text and its length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "host/job_settings.h"

namespace {

struct CheckedTarget final : vbhost::JobSettingsTarget {
    void SetJobParam(int index, int32_t value) override
    {
        if (index < 0 || index > 27 || value < 0 || value > 9999) std::abort();
    }
    void SetExtraItemFlag(int flag) override
    {
        if (flag != 1) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto length = static_cast<int32_t>(std::min<size_t>(size, std::numeric_limits<int32_t>::max()));
    CheckedTarget target;
    const int32_t answer = vbhost::ApplyJobSettingsText(reinterpret_cast<const char*>(data), length, target);
    if (answer != 0 && answer != 1) std::abort();
    return 0;
}
