// Seed corpus of the settings-store fuzz target: store files written with the
// store's own writer (an empty store, nested keys with both value types and
// names that need escaping), and a few damaged or too deeply nested ones.
#include <memory>
#include <string>

#include "platform/registry_store.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

constexpr const char* kTarget = "registry_store";

using Key = vbp::RegistryStore::Key;

Key* AddKey(Key& parent, const std::string& name)
{
    auto child = std::make_unique<Key>();
    child->name = name;
    Key* raw = child.get();
    parent.subkeys.emplace(name, std::move(child));
    return raw;
}

void Seed(const SampleFolders& folders, const std::string& name, const std::string& text)
{
    WriteFuzzSeed(folders, kTarget, name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void WriteRegistryStoreSeeds(const SamplePrinter&, const SampleFolders& folders)
{
    Key empty;
    Seed(folders, "empty", vbp::RegistryStoreWrite(empty));

    Key root;
    Key* software = AddKey(root, "SOFTWARE");
    Key* vendor = AddKey(*software, "Vorne");
    Key* printer = AddKey(*vendor, "Printer 1");
    printer->values["Name"] = vbp::RegValue{vbp::RegType::String, 0, "Vorne Lumo 100%"};
    printer->values["Copies"] = vbp::RegValue{vbp::RegType::Dword, 4294967295u, {}};
    printer->values["Line\nEnd"] = vbp::RegValue{vbp::RegType::String, 0, std::string("a\0b", 3)};
    AddKey(*vendor, "empty key");
    const std::string full = vbp::RegistryStoreWrite(root);
    Seed(folders, "tree", full);

    Seed(folders, "no-trailer", full.substr(0, full.rfind("END")));
    Seed(folders, "no-last-line-end", full.substr(0, full.size() - 1));
    std::string badEscape = full;
    badEscape.replace(badEscape.find("%25"), 3, "%G");
    Seed(folders, "bad-escape", badEscape);

    // Keys nested one level deeper than the reader takes.
    std::string deep = "VBREG 1\nK k";
    for (int level = 1; level <= 512; ++level) deep += "\\k";
    Seed(folders, "too-deep", deep + "\nEND\n");
}

}  // namespace

const SampleWriter registration{"settings-store fuzz seeds", &WriteRegistryStoreSeeds};

}  // namespace vbsample
