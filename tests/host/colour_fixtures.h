#pragma once
// Fixtures of the colour adapter tests: a job-parameter store and string
// tables held in memory, and a printer and common folder in a temporary
// folder that hold the profiles a test puts there.
#include "host/data_file_locator.h"
#include "host/icc_header.h"
#include "host/job_parameter_store.h"
#include "host/print_stages.h"
#include "support/test_paths.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace colourfix {

using vbhost::JobStore;

struct ParamStore final : JobStore {
    int Init(int, int) override { return 0; }
    void Release() override {}
    int32_t GetParam(int index) const override { return params.at(static_cast<std::size_t>(index)); }
    void SetParam(int32_t value, int index) override { params.at(static_cast<std::size_t>(index)) = value; }
    bool GetEngineTable(vbhost::EngineTable&) const override { return false; }
    bool GetMediaRecord(int, vbhost::MediaRecord&) const override { return false; }
    int UpdatePageRecord(const vbhost::PageRecord&) override { return 0; }
    vbhost::PageRecord GetPageRecord() const override { return {}; }
    int32_t IsCancelled() const override { return 0; }
    void SetCancel(int32_t) override {}
    void SetPageCounter(int32_t) override {}
    void CountPage() override {}
    void CountJob() override {}

    std::array<int32_t, JobParam::kCount> params{};
};

struct StringTables final : vbhost::DataLocator {
    int SetRoots(const char*, const char*, const char*, const char*) override { return 0; }
    int ClearRoots() override { return 0; }
    int ReadString(int table, unsigned k, std::string& out) override
    {
        const auto it = strings.find({table, k});
        if (it == strings.end()) return -1;
        out = it->second;
        return 0;
    }
    std::map<std::pair<int, unsigned>, std::string> strings;
};

// A printer folder and a common folder under a temporary folder, set as the
// module's roots while the fixture lives.
class DataFolders {
public:
    DataFolders()
    {
        std::filesystem::create_directories(printer());
        std::filesystem::create_directories(common());
        const std::string p = printer().string() + "/";
        const std::string c = common().string() + "/";
        locator_.SetRoots(p.c_str(), "/tmp/", "Vozo000.bin", c.c_str());
    }
    ~DataFolders() { locator_.ClearRoots(); }
    DataFolders(const DataFolders&) = delete;
    DataFolders& operator=(const DataFolders&) = delete;

    std::filesystem::path printer() const { return dir_.path() / "printer"; }
    std::filesystem::path common() const { return dir_.path() / "common"; }

    // Writes bytes to a file below a root ("Color/icc/name").
    std::filesystem::path Put(const std::filesystem::path& root, const std::string& relative,
                              const std::vector<uint8_t>& bytes) const
    {
        const auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A profile of the header alone, stating its own size.
    std::filesystem::path PutProfile(const std::string& name, uint32_t colourSpace, uint32_t intent = 0,
                                     const std::filesystem::path* root = nullptr) const
    {
        const auto head = vbhost::WriteIccHeader({colourSpace, vbhost::kIccSpaceLab, intent}, vbhost::kIccHeaderBytes);
        return Put(root ? *root : printer(), "Color/icc/" + name, {head.begin(), head.end()});
    }

private:
    vbtest::TempDir dir_;
    CDataFileLocator locator_;
};

}  // namespace colourfix
