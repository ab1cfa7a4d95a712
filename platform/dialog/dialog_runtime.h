#pragma once
// Which view shows the dialogs of the process: one a test installs (the
// headless driver), else the window plug-in "VbDialogView.dll" (our
// libVbDialogView.so), loaded once from the library folder on first need.
// Without either, a dialog cannot be shown and its modal run answers -1.
#include "platform/dialog/dialog_view.h"

#include <string_view>

namespace vbdlg {

// The view dialogs run on now, or null.
DialogView* CurrentView();

// Installs a view for the life of the object (the previous one comes back).
class ScopedView {
public:
    explicit ScopedView(DialogView& view);
    ~ScopedView();
    ScopedView(const ScopedView&) = delete;
    ScopedView& operator=(const ScopedView&) = delete;

private:
    DialogView* previous_;
    bool hadPrevious_;
};

// Shows a message box with an OK button on the current view, owned by the
// dialog that runs now; false when there is no view.
bool ShowMessage(std::string_view text);

// The dialog whose modal run is innermost now (null: none).
DialogSurface* RunningDialog();
void PushRunning(DialogSurface* dialog);
void PopRunning();

}  // namespace vbdlg
