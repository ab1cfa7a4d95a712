// Seed corpus of the string-table fuzz target, written with the table writer.
#include "host/quoted_string_table.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

void WriteSeeds(const SamplePrinter&, const SampleFolders& folders)
{
    WriteStringTableSeeds(folders.FuzzSeeds("string_table"));
}

SampleWriter string_table_seeds_writer{"string-table fuzz seeds", &WriteSeeds};

}  // namespace
}  // namespace vbsample
