#pragma once
// Page-device negotiation (RIP_SetPageDevice): the host's requested keys are
// marked accepted or rejected (inquiry) and, in a set, taken into the Engine,
// the job parameters and the exchange slots; a set with a PageSize works out
// the page geometry and rebuilds the job trailer.
#include <vorne_backend.h>

#include "host/engine_table.h"
#include "host/job_trailer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vbhost {

// Request value types.
enum PageDeviceType : int16_t {
    kPdBoolean = 0,
    kPdInteger = 1,
    kPdReal = 2,
    kPdName = 3,
    kPdPair = 4,
    kPdArray = 5,
    kPdDictionary = 6,
    kPdNull = 9,
};

struct PageDeviceKey {
    const char* name;
    int slot;
};

inline constexpr int kPageDeviceKeyCount = 44;
inline constexpr int kPageDeviceSlots = 46;
// The known keys, sorted by the byte values of their names.
extern const std::array<PageDeviceKey, kPageDeviceKeyCount> PageDeviceKeyTable;

// Halving search of name between the table indices low and high; the index,
// or -1.
int FindPageDeviceKey(const char* name, int low, int high);

// The separation lists the negotiation hangs on the Engine, owned by the
// module: each record holds its own copies of the names.
class SeparationRecords {
public:
    // A record with copies of the names (a null name stays null).
    SeparationList* Make(const std::vector<const char*>& names);
    // Frees a record made here; other pointers are left alone.
    void Release(SeparationList* record);

private:
    struct Owned {
        SeparationList list{};
        std::vector<std::unique_ptr<char[]>> texts;
        std::vector<char*> names;
    };
    std::vector<std::unique_ptr<Owned>> records_;
};

// Module-wide state of the page set-up: the trailer texts and the
// separation records.
struct PageSetupState {
    JobTrailerStrings trailer;
    SeparationRecords separations;
};

// The colorant names of a colour model (none for models without names).
std::vector<std::string_view> ColorantNames(int32_t colorModel);

// A copy of text in a new zero-terminated block (null for a null text).
std::unique_ptr<char[]> DuplicateString(const char* text);

// The negotiation itself, over explicit services and state. mode 0 is an
// inquiry, 1 a set with page geometry, any other value a set without.
void SetPageDevice(const PageSetupContext& context, PageSetupState& state, Engine* engine, PageDeviceRequest* list,
                   int32_t mode, int32_t acceptAll, ParamExchange* exchange);

// Rebuilds the trailer strings and text for the Engine's colour model.
void RebuildJobTrailer(const PageSetupContext& context, PageSetupState& state, const Engine* engine,
                       ParamExchange* exchange);

// The module's page set-up services, while the module is started.
struct ModulePageSetup {
    PageSetupContext context;
    PageSetupState& state;
};
std::optional<ModulePageSetup> CurrentPageSetup();
// The module-wide page set-up state.
PageSetupState& ModulePageSetupState();

}  // namespace vbhost
