/*
 * Holds the one module record and the small objects that work on it. Module creates the record,
 * with its factory, on first use; ModuleIoAccess reads or rebuilds the I/O handler in it, and
 * CControlHandler sends a file through the locator, printer and I/O handler found there.
 */
#include "host/module_state.h"

#include <array>
#include <cstdio>

namespace vbhost {

// The default, which ModuleObjectFactory does not override.
std::unique_ptr<CControlHandler> ModuleFactory::MakeControlHandler(ModuleState& module)
{
    return std::make_unique<CControlHandler>(module);
}

ModuleState::ModuleState() : factory(MakeModuleFactory()), ioAccess(*this) {}

bool ModuleState::AnyObject() const
{
    return locator || store || backEnd || printer || colourAdapter || exchange || control || statusParser || io ||
           preview;
}

ModuleState& Module()
{
    static ModuleState module;
    return module;
}

void SetModuleFactory(std::unique_ptr<ModuleFactory> factory)
{
    Module().factory = factory ? std::move(factory) : MakeModuleFactory();
}

IoPort* ModuleIoAccess::Current() { return module_.io.get(); }

bool ModuleIoAccess::Reset()
{
    // The old handler is destroyed before the new one is made, so the two never exist together; if
    // the factory gives null, the slot stays empty.
    module_.io.reset();
    module_.io = module_.factory->MakeIoHandler(module_.ioValue);
    return module_.io != nullptr;
}

int CControlHandler::SendFile(const char* path)
{
    constexpr std::size_t kBlock = 4096;
    constexpr int kNotOpened = -10006;
    DataLocator* locator = module_.locator.get();
    if (path == nullptr || locator == nullptr) return kNotOpened;
    // Through the locator, so that a path in the system's form is mapped and
    // a folder does not open.
    vbp::Stream file = locator->OpenFile(path, "rb");
    if (!file) return kNotOpened;

    IoPort* io = module_.io.get();
    JobStore* store = module_.store.get();
    CBackEnd_Printer* printer = module_.printer.get();
    if (io == nullptr || store == nullptr || printer == nullptr) return -1;

    std::array<uint8_t, kBlock> block{};
    io->Open(0);
    int answer = 0;
    while (store->IsCancelled() == 0) {
        const std::size_t got = locator->ReadFile(block.data(), block.size(), file.get());
        if (got > 0) answer = printer->WriteData(block.data(), static_cast<uint32_t>(got));
        // A short read ends the file: 10000 bytes go out as 4096, 4096 and 1808. A file of exactly
        // 8192 bytes takes a third read, which gets 0 and writes nothing.
        if (got < block.size()) break;
    }
    io->Flush(0);
    io->Close(0);
    return answer;
}

}  // namespace vbhost
