#pragma once
// Stand-ins for the module objects that are not yet part of the print
// pipeline. They do nothing and answer success, so that the module starts,
// takes bands and ends; host/module_factory.cpp swaps each for its component
// once that component takes the sample data.
#include "host/print_stages.h"

#include <memory>

namespace vbhost {

std::unique_ptr<HalftoneStage> MakePendingHalftone();
std::unique_ptr<WeaveStage> MakePendingWeave();

}  // namespace vbhost
