#pragma once
// Registration of the sample-data writers. Each format's writer lives in a
// file write_<what>.cpp of its own and registers itself with one object at
// namespace scope:
//
//     void WriteWeaveFiles(const SamplePrinter& printer, const SampleFolders& folders);
//     static SampleWriter weave_writer{"weave parameter files", &WriteWeaveFiles};
//
// main.cpp runs every registered writer in name order; nobody edits it to add a
// format. A writer throws (std::runtime_error) when it cannot write its files:
// the other writers still run, and the generator then fails with the name of
// each writer that threw.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sample_gen/sample_printer.h"

namespace vbsample {

// The folders a writer writes into. All exist when a writer runs.
struct SampleFolders {
    std::filesystem::path root;     // --out DIR
    std::filesystem::path printer;  // DIR/printer: the printer folder
    std::filesystem::path common;   // DIR/common: the common folder
    std::filesystem::path fuzz;     // DIR/fuzz: one sub-folder of seeds a fuzz target

    // A path of the system's own form ("cROMs\\MediaInfo") below the printer
    // or the common folder, with `\` mapped to `/`.
    std::filesystem::path InPrinter(std::string_view relative) const;
    std::filesystem::path InCommon(std::string_view relative) const;
    // DIR/fuzz/<target>/, created on first use.
    std::filesystem::path FuzzSeeds(std::string_view target) const;
};

using SampleWriteFn = void (*)(const SamplePrinter&, const SampleFolders&);

struct SampleWriterEntry {
    std::string name;
    SampleWriteFn write;
};

class SampleWriter {
public:
    SampleWriter(const char* name, SampleWriteFn write);
};

// Every registered writer, in name order.
std::vector<SampleWriterEntry> RegisteredSampleWriters();

// Writes a whole file, creating its parent folders; throws on failure.
void WriteSampleFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);
void WriteSampleFile(const std::filesystem::path& path, std::string_view text);
// Writes one seed file DIR/fuzz/<target>/<name>.
void WriteFuzzSeed(const SampleFolders& folders, std::string_view target, std::string_view name,
                   std::span<const uint8_t> bytes);

}  // namespace vbsample
