/*
 * Collects the writers in one list for the whole program and gives them their paths and file
 * output. Each SampleWriter object adds its entry when it is constructed, and
 * RegisteredSampleWriters later returns a sorted copy. Seeds pass through FuzzSeeds for their
 * folder and then through the same WriteSampleFile as other data.
 */
#include "tools/sample_gen/sample_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vbsample {
namespace {

// A local static is built on first call, so registration works whichever source file's
// namespace-scope objects are constructed first.
std::vector<SampleWriterEntry>& Registry()
{
    static std::vector<SampleWriterEntry> writers;
    return writers;
}

std::filesystem::path Below(const std::filesystem::path& base, std::string_view relative)
{
    // Without the mapping, systems that separate folders with / would take the backslash as part
    // of a file name. A leading separator must be avoided, as joining an absolute path drops the
    // base.
    std::string mapped(relative);
    std::replace(mapped.begin(), mapped.end(), '\\', '/');
    return base / mapped;
}

}  // namespace

SampleWriter::SampleWriter(const char* name, SampleWriteFn write) { Registry().push_back({name, write}); }

std::vector<SampleWriterEntry> RegisteredSampleWriters()
{
    auto writers = Registry();
    std::sort(writers.begin(), writers.end(),
              [](const SampleWriterEntry& a, const SampleWriterEntry& b) { return a.name < b.name; });
    return writers;
}

std::filesystem::path SampleFolders::InPrinter(std::string_view relative) const { return Below(printer, relative); }

std::filesystem::path SampleFolders::InCommon(std::string_view relative) const { return Below(common, relative); }

std::filesystem::path SampleFolders::FuzzSeeds(std::string_view target) const
{
    auto dir = fuzz / std::string(target);
    std::filesystem::create_directories(dir);
    return dir;
}

void WriteSampleFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    // A bare file name has no parent folder to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteSampleFile(const std::filesystem::path& path, std::string_view text)
{
    WriteSampleFile(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void WriteFuzzSeed(const SampleFolders& folders, std::string_view target, std::string_view name,
                   std::span<const uint8_t> bytes)
{
    WriteSampleFile(folders.FuzzSeeds(target) / std::string(name), bytes);
}

}  // namespace vbsample
