// vb_sample_gen --out DIR
// Writes the sample printer: DIR/printer (the printer folder), DIR/common (the
// common folder) and DIR/fuzz/<target>/ (seed corpora of the fuzz targets).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "tools/sample_gen/sample_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: vb_sample_gen --out DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i]);
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            return Usage();
        }
    }
    if (out.empty()) return Usage();

    vbsample::SampleFolders folders{out, out / "printer", out / "common", out / "fuzz"};
    try {
        for (const auto& dir : {folders.printer, folders.common, folders.fuzz})
            std::filesystem::create_directories(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vb_sample_gen: %s\n", e.what());
        return 1;
    }
    // A writer that fails does not keep the others from writing their files;
    // the run still fails, so the build reports it.
    int failures = 0;
    const auto& printer = vbsample::TheSamplePrinter();
    for (const auto& writer : vbsample::RegisteredSampleWriters()) {
        try {
            writer.write(printer, folders);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vb_sample_gen: %s: %s\n", writer.name.c_str(), e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
