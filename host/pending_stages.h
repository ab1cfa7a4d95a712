#pragma once
// Stand-ins for the module objects whose components are not built yet. They
// do nothing and answer success, so that the module starts, takes bands and
// ends; each is replaced by its real component in host/module_factory.cpp.
#include "host/print_stages.h"

#include <memory>

namespace vbhost {

std::unique_ptr<BackEndBase> MakePendingBackEnd();
std::unique_ptr<StatusParser> MakePendingStatusParser(BackEndBase& status);
std::unique_ptr<IoPort> MakePendingIoHandler();
std::unique_ptr<ModuleObject> MakePendingColourAdapter();
std::unique_ptr<HalftoneStage> MakePendingHalftone();
std::unique_ptr<WeaveStage> MakePendingWeave();
std::unique_ptr<CommandStage> MakePendingCommands();
std::unique_ptr<CopiesSpool> MakePendingSpool();
std::unique_ptr<PreviewSink> MakePendingPreviewWriter();

}  // namespace vbhost
