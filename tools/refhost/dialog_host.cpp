/*
 * Runs one settings dialog of an already loaded back end and prints what the dialog left behind.
 * RunDialog starts the back end, picks a handler by the run's kind, flushes the printed lines and
 * ends the back end again. Each handler looks up its export by name, makes the call with records
 * of the host's own and prints the outcome on stdout, while complaints go to stderr.
 */
#include "tools/refhost/dialog_host.h"

#include <vorne_backend.h>

#include "host/ppd_option_table.h"
#include "platform/registry_store.h"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace refhost {
namespace {

std::string FolderText(const std::filesystem::path& folder)
{
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

// Fn is a pointer type taken by decltype from the declared export, so the cast gives the symbol
// the header's signature. A missing symbol is reported here; callers only turn the null into exit
// code 3.
template <typename Fn>
Fn Entry(void* library, const char* name)
{
    Fn fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) std::fprintf(stderr, "refhost: the back end has no entry point %s\n", name);
    return fn;
}

// The host's own copy of the option table, read from the printer's PPD as a
// RIP host reads it.
std::unique_ptr<PrinterOptionInfo> ReadOptionTable(const std::filesystem::path& printer)
{
    auto table = std::make_unique<PrinterOptionInfo>();
    std::ifstream in(printer / "cROMs" / "PPDFile", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ParsePpdOptionTable(text, *table, "User Defined Size", "UserDefined", "\n");
    return table;
}

int PrintSetting(void* library, const DialogRun& run)
{
    auto call = Entry<decltype(&CallPrinterSetting)>(library, "CallPrinterSetting");
    if (call == nullptr) return 3;
    const auto table = ReadOptionTable(run.printer);
    PrintSettingRecord record{};
    // Every option starts at 1, so a printed value other than 1 was set during the call.
    for (auto& option : record.options) option = 1;
    record.copies = 1;
    const int result = call(&record, table.get());
    std::printf("result %d\noptions", result);
    for (const int16_t option : record.options) std::printf(" %d", option);
    std::printf("\ncopies %d\n", record.copies);
    return 0;
}

int PaperConfiguration(void* library, const DialogRun& run)
{
    auto call = Entry<decltype(&CallPaperConfiguration)>(library, "CallPaperConfiguration");
    if (call == nullptr) return 3;
    // From index 8 on each value equals its index (8 at 8, 17 at 17), so a changed or shifted
    // value shows in the printed list.
    PaperConfigValues values{{5, 2, 10, -20, -1, 1, 0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
    const int result = call(run.mediaIndex, &values);
    std::printf("result %d\nvalues", result);
    for (const int16_t v : values.values) std::printf(" %d", v);
    std::printf("\n");
    return 0;
}

int InkSetting(void* library, const DialogRun& run)
{
    auto call = Entry<decltype(&CallInitPrinterOptionInfo)>(library, "CallInitPrinterOptionInfo");
    if (call == nullptr) return 3;
    const auto table = ReadOptionTable(run.printer);
    const int result = call(table.get());
    std::printf("result %d\n", result);
    vbp::RegValue value;
    vbp::RegistryStore& store = vbp::RegistryStore::Machine();
    // This export gets no record to fill in, so the value is read from the settings store after
    // the call.
    if (store.QueryValue("Software\\VORNE\\Lumo Host\\Printer", "InkCombination", value) == vbp::kRegSuccess &&
        value.type == vbp::RegType::Dword) {
        std::printf("InkCombination %u\n", value.dword);
    } else {
        std::printf("InkCombination none\n");
    }
    return 0;
}

}  // namespace

bool IsDialogKind(const std::string& kind)
{
    return kind == "print-setting" || kind == "paper-configuration" || kind == "ink-setting";
}

int RunDialog(void* library, const DialogRun& run)
{
    auto start = Entry<decltype(&myPPAstart)>(library, "myPPAstart");
    auto end = Entry<decltype(&myPPAend)>(library, "myPPAend");
    if (start == nullptr || end == nullptr) return 3;
    // The start record takes plain char pointers, so these are writable local copies that live
    // until after end().
    std::string printer = FolderText(run.printer), temp = FolderText(run.temp), common = FolderText(run.common);
    std::string output = run.output;
    PpaStartInfo info{printer.data(), temp.data(), output.data(), common.data(), nullptr};
    PpaStartConfig config{};
    config.version = 1;
    config.targetAddress = 1;
    if (const int answer = start(&info, &config); answer != 0) {
        std::fprintf(stderr, "refhost: myPPAstart answered %d\n", answer);
        end();
        return 4;
    }
    int code = 0;
    // Whatever is not one of the first two kinds opens ink-setting, so callers check with
    // IsDialogKind first.
    if (run.kind == "print-setting")
        code = PrintSetting(library, run);
    else if (run.kind == "paper-configuration")
        code = PaperConfiguration(library, run);
    else
        code = InkSetting(library, run);
    // Pushes the result out before the back end is ended, so that it is not lost if the end fails.
    std::fflush(stdout);
    end();
    return code;
}

}  // namespace refhost
