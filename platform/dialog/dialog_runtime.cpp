/*
 * Keeps one process-wide record of the installed view, the plug-in's view and a stack of running
 * dialogs. An installed view wins, so the plug-in is not loaded while one is in place. Message
 * boxes take the top of the stack as owner, so pushes and pops must pair up.
 */
#include "platform/dialog/dialog_runtime.h"

#include "platform/dynamic_library.h"

#include <optional>
#include <vector>

namespace vbdlg {
namespace {

constexpr std::string_view kPluginName = "VbDialogView.dll";

struct Runtime {
    DialogView* installed = nullptr;
    bool pluginTried = false;
    std::optional<vbp::DynamicLibrary> plugin;  // kept for the process: toolkits do not unload
    DialogView* pluginView = nullptr;
    std::vector<DialogSurface*> running;
};

Runtime& State()
{
    static Runtime runtime;
    return runtime;
}

DialogView* PluginView()
{
    Runtime& r = State();
    if (!r.pluginTried) {
        // Set before the load, so a failed attempt also counts and later calls answer null without
        // retrying.
        r.pluginTried = true;
        r.plugin = vbp::DynamicLibrary::Load(kPluginName);
        if (r.plugin) {
            if (auto create = r.plugin->Function<CreateViewFn>(kCreateViewSymbol); create != nullptr) {
                r.pluginView = create(kViewAbiVersion);
            }
        }
    }
    return r.pluginView;
}

}  // namespace

DialogView* CurrentView()
{
    Runtime& r = State();
    return r.installed != nullptr ? r.installed : PluginView();
}

ScopedView::ScopedView(DialogView& view) : previous_(State().installed), hadPrevious_(true)
{
    State().installed = &view;
}

// Nested scopes must end in reverse order, since each restores the view it found.
ScopedView::~ScopedView() { State().installed = previous_; }

bool ShowMessage(std::string_view text)
{
    DialogView* view = CurrentView();
    if (view == nullptr) return false;
    // The owner is null when no dialog is running.
    view->MessageBox(RunningDialog(), text, "", kMbOk);
    return true;
}

DialogSurface* RunningDialog()
{
    const auto& running = State().running;
    return running.empty() ? nullptr : running.back();
}

void PushRunning(DialogSurface* dialog) { State().running.push_back(dialog); }

void PopRunning()
{
    auto& running = State().running;
    if (!running.empty()) running.pop_back();
}

}  // namespace vbdlg
