// CallPrinterSetting, CallPaperConfiguration and CallInitPrinterOptionInfo.
#include "host/dialog_exports.h"

#include "dialogs/dialog_host_services.h"
#include "dialogs/ink_dialogs.h"
#include "dialogs/paper_configuration_dialog.h"
#include "dialogs/print_setting_dialog.h"
#include "host/calibration.h"
#include "host/data_file_locator.h"
#include "host/export_guard.h"
#include "host/language_module.h"
#include "host/module_state.h"
#include "platform/console.h"
#include "platform/dialog/dialog_runtime.h"

#include <string>

namespace vbhost {
namespace {

// When ShowMessage answers false the text goes to the error stream instead, with a newline added.
void ShowMissingString(const char* text)
{
    if (!vbdlg::ShowMessage(text)) vbp::ErrorWrite(std::string(text) + "\n");
}

// The module's resource state for the length of one export.
class ModuleResourceState {
public:
    ModuleResourceState() { SetLangMessageBox(&ShowMissingString); }
    // Runs on a normal return and when an exception unwinds the export, so ShowMissingString does
    // not stay installed afterwards. It sets null, not the earlier box, so these objects must not
    // be nested.
    ~ModuleResourceState() { SetLangMessageBox(nullptr); }
    ModuleResourceState(const ModuleResourceState&) = delete;
    ModuleResourceState& operator=(const ModuleResourceState&) = delete;
};

}  // namespace

// Sets up no resource state or language module itself; launched from InitPrinterOptionInfo during
// CallInitPrinterOptionInfo, it uses the ones that export holds.
void RunInkSettingDialog(const PrinterOptionInfo* table)
{
    vbdialogs::CInkSettingDialog dialog(nullptr);
    dialog.SetOptionInfo(table);
    dialog.DoModal();
}

}  // namespace vbhost

extern "C" {

int32_t CallPrinterSetting(PrintSettingRecord* settings, const PrinterOptionInfo* options)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        vbhost::ModuleResourceState state;
        vbdialogs::CPrintSettingDialog dialog(nullptr);
        vbhost::SelectLanguageModule();
        if (settings != nullptr) dialog.SetSettings(*settings);
        dialog.CopyOptionTable(options);
        const int result = dialog.DoModal();
        // The module is freed once the modal run is over, but the dialog object lives on, so its
        // settings can still be read below.
        vbhost::FreeLanguageModule();
        // Any result other than OK leaves the host's record unchanged.
        if (result == vbdlg::kIdOk) dialog.GetSettings(settings);
        return result;
    });
}

int32_t CallPaperConfiguration(int32_t mediaIndex, PaperConfigValues* values)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        vbhost::ModuleResourceState state;
        vbdialogs::CPaperConfigurationDialog dialog(nullptr);
        vbhost::SelectLanguageModule();
        dialog.SetMediaIndex(mediaIndex);
        if (values != nullptr) dialog.SetValues(values->values);
        const int result = dialog.DoModal();
        vbhost::FreeLanguageModule();
        // Null values are allowed: the dialog then runs without starting values and just its
        // result is returned.
        if (result == vbdlg::kIdOk && values != nullptr) dialog.GetValues(values->values);
        return result;
    });
}

int32_t CallInitPrinterOptionInfo(const PrinterOptionInfo* options)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        // Checked first, so without a back end the call answers -1 before the language module is
        // selected.
        if (!vbhost::Module().backEnd) return -1;
        vbhost::ModuleResourceState state;
        vbhost::SelectLanguageModule();
        // Must be installed before InitPrinterOptionInfo, which runs the ink dialog through it.
        vbhost::SetInkSettingLauncher(&vbhost::RunInkSettingDialog);
        const int answer = vbhost::InitPrinterOptionInfo(options);
        vbhost::FreeLanguageModule();
        return answer;
    });
}

}  // extern "C"
