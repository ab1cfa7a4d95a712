#include "host/pending_stages.h"

namespace vbhost {
namespace {

class PendingColourAdapter final : public ModuleObject {};

}  // namespace

std::unique_ptr<ModuleObject> MakePendingColourAdapter() { return std::make_unique<PendingColourAdapter>(); }

}  // namespace vbhost
