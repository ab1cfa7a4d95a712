/*
 * Feeds page set-up from plain containers that a test fills and reads back, with no log of calls.
 * Store, Strings and Profiles answer lookups from maps and sets, and a missing entry gives the
 * failure or zero answer. Exchange ties the exchange record to the page size and trailer it points
 * to. Requests builds the linked list of requests and owns its nodes and texts, so it must live as
 * long as the list is in use.
 */
#pragma once
// Small stand-ins for the services page set-up reads: a store with a job
// parameter bank and an engine table, string tables in memory and a profile
// test over a set of names; and a builder of the host's request lists.
#include <vorne_backend.h>

#include "host/job_trailer.h"
#include "host/page_device.h"
#include "host/print_stages.h"

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace setupfakes {

using namespace vbhost;

struct Store final : JobStore {
    int Init(int, int) override { return 0; }
    void Release() override {}
    // at() throws std::out_of_range for an index outside 0 to 27, so a wrong index ends in an
    // exception and not in a stray read.
    int32_t GetParam(int index) const override { return params.at(static_cast<std::size_t>(index)); }
    void SetParam(int32_t value, int index) override { params.at(static_cast<std::size_t>(index)) = value; }
    bool GetEngineTable(EngineTable& out) const override
    {
        // out is filled in either case; haveTable decides the answer alone.
        out = table;
        return haveTable;
    }
    bool GetMediaRecord(int, MediaRecord&) const override { return false; }
    int UpdatePageRecord(const PageRecord&) override { return 0; }
    PageRecord GetPageRecord() const override { return {}; }
    int32_t IsCancelled() const override { return 0; }
    void SetCancel(int32_t) override {}
    void SetPageCounter(int32_t) override {}
    void CountPage() override {}
    void CountJob() override {}
    int16_t SetMediaType(const char* name) override
    {
        // Noted before the lookup, so unknown names are recorded too. A known name puts its index
        // into parameter 1 and answers 1; an unknown one answers 0 and leaves the parameter as it
        // was.
        mediaAsked.emplace_back(name);
        const auto it = mediaIndexOf.find(name);
        if (it == mediaIndexOf.end()) return 0;
        params[1] = it->second;
        return 1;
    }
    int32_t GetColorSignature(unsigned part) const override { return part == 0 ? signature : 0; }
    int16_t GetMediaProfileIndex(int mediaIndex) const override
    {
        const auto it = profileIndexOf.find(mediaIndex);
        // An index without an entry answers 0, the same as an entry that holds 0.
        return it == profileIndexOf.end() ? int16_t{0} : it->second;
    }
    void SetExtraItemFlag(int flag) override { extraFlag = flag; }

    std::array<int32_t, 28> params{};
    EngineTable table;
    bool haveTable = true;
    std::map<std::string, int32_t> mediaIndexOf;
    std::vector<std::string> mediaAsked;
    std::map<int, int16_t> profileIndexOf;
    int32_t signature = 0;
    int extraFlag = 0;
};

struct Strings final : DataLocator {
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

struct Profiles final : ProfileProbe {
    // The name must match exactly, including upper and lower case. profiles and luts are separate,
    // so a name in one is not found through the other.
    int CheckUseProfile(const char* name) const override { return profiles.count(name) != 0 ? 1 : 0; }
    int CheckUseLUT(const char* name) const override { return luts.count(name) != 0 ? 1 : 0; }
    std::set<std::string> profiles;
    std::set<std::string> luts;
};

// The exchange records as the module makes them.
struct Exchange {
    Exchange()
    {
        exchange.version = 2;
        exchange.pageSize = &pageSize;
        exchange.trailer = &trailer;
        trailer.text = text.data();
        pageSize.paperWidth = 842.0f;
        pageSize.paperLength = 1191.0f;
    }
    // A copy would keep pointers to the page size, trailer and text of the object it came from.
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ParamExchange exchange{};
    HostPageSize pageSize{};
    JobTrailerRecord trailer{};
    std::array<char, VB_JOB_TRAILER_BYTES> text{};
};

// A request list the test writes as it would be sent: each Add appends one
// request and answers it, so that the test can read its accepted flag.
class Requests {
public:
    PageDeviceRequest& Add(const std::string& key, int16_t type)
    {
        PageDeviceRequest& q = Item(key, type);
        // Links from the last top-level request and not from the last of items_, which may be an
        // entry nested in an array or dictionary.
        if (!top_.empty()) top_.back()->next = &q;
        top_.push_back(&q);
        q.accepted = -1;  // the host's own value, to see whether it changed
        return q;
    }
    PageDeviceRequest& Pair(const std::string& key, float a, float b)
    {
        PageDeviceRequest& q = Add(key, kPdPair);
        q.value.real = a;
        q.second = b;
        return q;
    }
    PageDeviceRequest& Int(const std::string& key, int32_t v, int16_t type = kPdInteger)
    {
        PageDeviceRequest& q = Add(key, type);
        q.value.integer = v;
        return q;
    }
    PageDeviceRequest& Name(const std::string& key, const std::string& text)
    {
        PageDeviceRequest& q = Add(key, kPdName);
        q.value.text = Text(text);
        return q;
    }
    // An array of names, or a dictionary of {key, name} entries.
    PageDeviceRequest& Names(const std::string& key, const std::vector<std::string>& names)
    {
        PageDeviceRequest& q = Add(key, kPdArray);
        // Nested entries come from Item and not from Add, so they stay out of the top-level list
        // and do not get the -1 in accepted.
        q.value.first = Chain(names, {});
        return q;
    }
    PageDeviceRequest& Dict(const std::string& key, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        PageDeviceRequest& q = Add(key, kPdDictionary);
        std::vector<std::string> values;
        std::vector<std::string> keys;
        for (const auto& [k, v] : entries) {
            keys.push_back(k);
            values.push_back(v);
        }
        // Values go first and keys second; entry i takes values[i] and keys[i], so both vectors
        // must keep the same order.
        q.value.first = Chain(values, keys);
        return q;
    }
    PageDeviceRequest* list() { return top_.empty() ? nullptr : top_.front(); }

private:
    PageDeviceRequest& Item(const std::string& key, int16_t type)
    {
        PageDeviceRequest& q = items_.emplace_back();
        // An empty key becomes a null pointer. Chain uses that for array elements, which have no
        // key.
        q.key = key.empty() ? nullptr : Text(key);
        q.type = type;
        return q;
    }
    char* Text(const std::string& text)
    {
        // Copies the terminating zero as well: "abc" takes four chars. The copy is writable and
        // lives as long as this object.
        return texts_.emplace_back(text.c_str(), text.c_str() + text.size() + 1).data();
    }
    PageDeviceRequest* Chain(const std::vector<std::string>& values, const std::vector<std::string>& keys)
    {
        // No values give a null pointer. Values a and b without keys give two keyless entries, a
        // linked to b, and a is returned.
        PageDeviceRequest* first = nullptr;
        PageDeviceRequest* last = nullptr;
        for (std::size_t i = 0; i < values.size(); ++i) {
            PageDeviceRequest& e = Item(i < keys.size() ? keys[i] : std::string(), kPdName);
            e.value.text = Text(values[i]);
            if (last != nullptr)
                last->next = &e;
            else
                first = &e;
            last = &e;
        }
        return first;
    }
    // A deque keeps references to its elements valid when it grows at the end. A vector could move
    // them and break the next links and the references Add has handed out.
    std::deque<PageDeviceRequest> items_;
    std::deque<std::vector<char>> texts_;
    std::vector<PageDeviceRequest*> top_;
};

}  // namespace setupfakes
