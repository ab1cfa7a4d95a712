/*
 * Sorts a host's linked list of page settings into a slot array and judges them group by group,
 * writing verdicts back into the requests. Values flow on into the Engine, the job store and the
 * exchange slots. The groups run in a fixed order because later ones read what earlier ones left:
 * the colour model decides which separation names are known, and the mirror and negative toggles
 * feed the page geometry. Geometry and trailer come last, and only in mode 1 with a page size.
 * Separation lists hung on the Engine live in module-wide state, so they outlast the call.
 */
#include "host/page_device.h"

#include "host/data_file_locator.h"
#include "host/export_guard.h"
#include "host/job_parameter_store.h"
#include "host/module_state.h"
#include "host/page_geometry.h"
#include "host/param_exchange.h"
#include "host/profile_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vbhost {

// FindPageDeviceKey halves its way through this table with strcmp, so a new key must go in at its
// byte-order place; the two names with an underscore stand last because '_' sorts after the
// capital letters. The slot numbers do not follow that order, and 0 and 13 belong to no key.
const std::array<PageDeviceKey, kPageDeviceKeyCount> PageDeviceKeyTable = {{
    {"AdvanceDistance", 14},
    {"AdvanceMedia", 15},
    {"BindDetails", 16},
    {"BookletDetails", 17},
    {"Collate", 45},
    {"CutMedia", 18},
    {"DeviceRenderingInfo", 19},
    {"Duplex", 43},
    {"ExitJamRecovery", 20},
    {"HWResolution", 1},
    {"ImageShift", 21},
    {"ImagingBBox", 2},
    {"InputAttributes", 3},
    {"Laminate", 23},
    {"ManualFeed", 24},
    {"ManualFeedTimeout", 25},
    {"Margins", 26},
    {"MatchAll", 27},
    {"MediaColor", 4},
    {"MediaType", 5},
    {"MediaWeight", 6},
    {"MirrorPrint", 28},
    {"NegativePrint", 29},
    {"NumCopies", 7},
    {"Orientation", 30},
    {"OutputAttributes", 31},
    {"OutputDevice", 8},
    {"OutputFaceUp", 9},
    {"OutputPage", 32},
    {"OutputType", 33},
    {"PageDeviceName", 10},
    {"PageOffset", 35},
    {"PageSize", 11},
    {"PostRenderingEnhanceDetails", 36},
    {"Priority", 37},
    {"ProcessColorModel", 12},
    {"SeparationColorNames", 40},
    {"SeparationOrder", 38},
    {"Separations", 39},
    {"Trim", 41},
    {"Tumble", 44},
    {"UseCIEColor", 42},
    {"_inSlot", 22},
    {"_outSlot", 34},
}};

namespace {

// Slots of the request array.
enum Slot : int {
    // These numbers must equal the slots in PageDeviceKeyTable. Known keys without a constant
    // here, such as CutMedia at 18, are sorted into the array but no step reads them, so their
    // mark stays as the host passed it.
    kHWResolution = 1,
    kImagingBBox = 2,
    kInputAttributes = 3,
    kMediaColor = 4,
    kMediaType = 5,
    kMediaWeight = 6,
    kNumCopies = 7,
    kOutputDevice = 8,
    kOutputFaceUp = 9,
    kPageDeviceName = 10,
    kPageSize = 11,
    kProcessColorModel = 12,
    kExitJamRecovery = 20,
    kImageShift = 21,
    kInSlot = 22,
    kLaminate = 23,
    kMargins = 26,
    kMirrorPrint = 28,
    kNegativePrint = 29,
    kOrientation = 30,
    kOutputAttributes = 31,
    kOutputPage = 32,
    kOutputType = 33,
    kOutSlot = 34,
    kPageOffset = 35,
    kPostRendering = 36,
    kSeparationOrder = 38,
    kSeparations = 39,
    kSeparationColorNames = 40,
    kTrim = 41,
    kUseCieColor = 42,
    kDuplex = 43,
    kTumble = 44,
    kCollate = 45,
    kBindDetails = 16,
    kBookletDetails = 17,
};

// The host's lists are walked at most this far, so that a list that loops
// back on itself cannot hang the call.
constexpr int kMaxListItems = 4096;

// Stands for "no PageSize read". Run compares against it exactly, so a requested width of -1 also
// counts as none.
constexpr float kNoPageSize = -1.0f;

// Hands each item over by reference, so the callback can write its mark. A null head visits
// nothing.
template <typename Fn>
void ForEachItem(PageDeviceRequest* first, Fn&& fn)
{
    int n = 0;
    for (PageDeviceRequest* q = first; q != nullptr && n < kMaxListItems; q = q->next, ++n) fn(*q);
}

// Takes null so that callers can pass an empty slot straight from at().
void Mark(PageDeviceRequest* q, bool accepted)
{
    if (q != nullptr) q->accepted = accepted ? 1 : 0;
}

bool IsNull(const PageDeviceRequest& q) { return q.type == kPdNull; }
// A name with a null text fails here, so callers may dereference value.text once this has passed.
bool IsName(const PageDeviceRequest& q) { return q.type == kPdName && q.value.text != nullptr; }
// Both types are read through value.integer, so an integer 2 passes as a flag and counts as true
// in IsTrue.
bool IsFlag(const PageDeviceRequest& q) { return q.type == kPdBoolean || q.type == kPdInteger; }
bool IsTrue(const PageDeviceRequest& q) { return IsFlag(q) && q.value.integer != 0; }
bool IsPair(const PageDeviceRequest& q)
{
    // The pair's first number sits in value.real. Infinities and NaN are turned away here, so the
    // range checks and casts that follow see finite numbers only.
    return q.type == kPdPair && std::isfinite(q.value.real) && std::isfinite(q.second);
}
bool NameIs(const PageDeviceRequest& q, const char* text) { return IsName(q) && std::strcmp(q.value.text, text) == 0; }

// The names of an array of names; nullopt when it is no array or holds
// something other than names.
std::optional<std::vector<const char*>> NameArray(const PageDeviceRequest& q)
{
    // An empty array gives an empty vector, which callers must tell apart from nullopt. The
    // pointers are borrowed from the request, not copied.
    if (q.type != kPdArray) return std::nullopt;
    std::vector<const char*> names;
    bool ok = true;
    ForEachItem(q.value.first, [&](const PageDeviceRequest& item) {
        if (!IsName(item))
            ok = false;
        else
            names.push_back(item.value.text);
    });
    if (!ok) return std::nullopt;
    return names;
}

bool Contains(const std::vector<const char*>& names, const char* name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const char* n) { return n != nullptr && std::strcmp(n, name) == 0; });
}

bool Contains(const std::vector<std::string_view>& names, const char* name)
{
    return std::find(names.begin(), names.end(), std::string_view(name)) != names.end();
}

std::vector<const char*> RecordNames(const SeparationList* record)
{
    std::vector<const char*> names;
    if (record == nullptr || record->names == nullptr) return names;
    // A negative count yields no names. Null entries are kept, so users of the result have to test
    // for them.
    for (int32_t i = 0; i < record->count && i < kMaxListItems; ++i) names.push_back(record->names[i]);
    return names;
}

// Order matters, and a null record differs even from an empty list. The names must be non-null,
// which NameArray ensures.
bool SameNames(const SeparationList* record, const std::vector<const char*>& names)
{
    if (record == nullptr) return false;
    const std::vector<const char*> current = RecordNames(record);
    if (current.size() != names.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (current[i] == nullptr || std::strcmp(current[i], names[i]) != 0) return false;
    return true;
}

// Each dictionary key must be a tray or bin number below count.
bool KeysBelow(const PageDeviceRequest& q, int32_t count, bool skipPriority)
{
    bool ok = true;
    ForEachItem(q.value.first, [&](const PageDeviceRequest& entry) {
        if (entry.key == nullptr) {
            ok = false;
            return;
        }
        if (skipPriority && std::strcmp(entry.key, "Priority") == 0) return;
        // Only the first character is examined: with a count of 2, key "1" passes and "2" fails.
        // An empty key fails too, because its terminator lies below '0'.
        const char c = entry.key[0];
        if (c < '0' || c > '9' || c - '0' >= count) ok = false;
    });
    return ok;
}

// The work of a single call: Sort has to fill r_ before Run reads it. Context, state and Engine
// are held by reference and must outlive the object, while the table is a private copy that Toggle
// may change.
class Negotiation {
public:
    Negotiation(const PageSetupContext& c, PageSetupState& s, Engine& e, int32_t mode, int32_t acceptAll,
                ParamExchange* ex, const EngineTable& table)
        : c_(c), s_(s), e_(e), mode_(mode), acceptAll_(acceptAll != 0), ex_(ex), t_(table)
    {}

    void Sort(PageDeviceRequest* list)
    {
        ForEachItem(list, [&](PageDeviceRequest& q) {
            if (q.key == nullptr) return;
            const int i = FindPageDeviceKey(q.key, 0, kPageDeviceKeyCount - 1);
            // When a key occurs twice, the later request takes the slot and the earlier one gets
            // no mark. Unknown keys are passed over in the same way.
            if (i >= 0) r_[static_cast<std::size_t>(PageDeviceKeyTable[static_cast<std::size_t>(i)].slot)] = &q;
        });
    }

    void Run()
    {
        GeometryKeys();
        Separations();
        // Has to come before SeparationOrder, which checks its names against callNames_ and, for
        // model 5, against the record this step may just have put on the Engine.
        SeparationColorNames();
        SeparationOrder();
        Media();
        TraysAndOutput();
        Placement();
        Jobs();
        if (mode_ == 1 && pageWidth_ != kNoPageSize) PageGeometry();
    }

private:
    PageDeviceRequest* at(int slot) const { return r_[static_cast<std::size_t>(slot)]; }
    bool Setting() const { return mode_ != 0; }
    bool AcceptAllInquiry() const { return mode_ == 0 && acceptAll_; }

    void AcceptIfPresent(std::initializer_list<int> slots)
    {
        for (const int slot : slots) Mark(at(slot), true);
    }

    void RejectGeometryKeys()
    {
        Mark(at(kOrientation), false);
        // Without a PageSize request the refusal goes to the _inSlot key instead.
        Mark(at(kPageSize) != nullptr ? at(kPageSize) : at(kInSlot), false);
        Mark(at(kHWResolution), false);
        Mark(at(kProcessColorModel), false);
    }

    static bool ResolutionAccepted(float x, float y)
    {
        // Equal values from 2 to 35 pass, as does any mix of 360 and 720: 20 by 20 and 360 by 720
        // are accepted, 300 by 300 and 20 by 30 are not.
        auto standard = [](float v) { return v == 360.0f || v == 720.0f; };
        return (x >= 2.0f && x <= 35.0f && y == x) || (standard(x) && standard(y));
    }

    void GeometryKeys()
    {
        if (PageDeviceRequest* q = at(kOrientation)) {
            const bool ok = q->type == kPdInteger;
            Mark(q, ok);
            if (ok) orientation_ = q->value.integer;
        }
        if (PageDeviceRequest* q = at(kPageSize)) {
            if (!IsPair(*q)) {
                Mark(q, false);
            } else {
                // In a set no acceptance is written here, because whether the size can be used is
                // known only after PageGeometry has tried it.
                if (!Setting()) Mark(q, true);
                pageWidth_ = q->value.real;
                pageHeight_ = q->second;
            }
        }
        // Comes before the resolution and colour checks so that RejectGeometryKeys can still
        // overwrite this acceptance.
        AcceptIfPresent({kInSlot});
        if (PageDeviceRequest* q = at(kHWResolution)) {
            const bool ok = IsPair(*q) && ResolutionAccepted(q->value.real, q->second);
            Mark(q, ok);
            if (!ok) {
                RejectGeometryKeys();
                return;
            }
            // Only a resolution the module takes becomes the raster's.
            if (Setting()) {
                e_.resolutionX = q->value.real;
                e_.resolutionY = q->second;
            }
        }
        if (PageDeviceRequest* q = at(kProcessColorModel)) {
            // -1 means no match; otherwise the number is the colour model that ColorantNames
            // understands. A refused model takes the other geometry keys down with it.
            int32_t model = -1;
            if (NameIs(*q, "DeviceGray"))
                model = 0;
            else if (NameIs(*q, "DeviceRGB"))
                model = 2;
            else if (NameIs(*q, "DeviceCMYK"))
                model = 3;
            Mark(q, model >= 0);
            if (model < 0)
                RejectGeometryKeys();
            else if (Setting())
                e_.colorModel = model;
        }
    }

    bool SeparationsTrue() const { return at(kSeparations) != nullptr && IsTrue(*at(kSeparations)); }

    void Separations()
    {
        PageDeviceRequest* q = at(kSeparations);
        if (q == nullptr) return;
        if (!IsFlag(*q)) {
            Mark(q, false);
            return;
        }
        // False is accepted on any Engine, true only where the Engine's type is 1.
        Mark(q, !IsTrue(*q) || e_.type == 1);
        e_.packing = IsTrue(*q) ? 2 : 0;
    }

    void SeparationColorNames()
    {
        PageDeviceRequest* q = at(kSeparationColorNames);
        if (q == nullptr) return;
        const auto names = NameArray(*q);
        if (!names) {
            Mark(q, false);
            return;
        }
        // Kept before the verdict, so SeparationOrder can recognise these names even when this key
        // is then refused.
        callNames_ = *names;
        const std::vector<std::string_view> colorants = ColorantNames(e_.colorModel);
        // With Separations on, this test alone decides. With it off, model 5 replaces it by asking
        // for at least one name, and other models also require every name to be one of their
        // colorants.
        bool ok = names->empty() || e_.type == 1;
        if (!SeparationsTrue()) {
            if (e_.colorModel == 5) {
                ok = !names->empty();
            } else {
                for (const char* n : *names)
                    if (!Contains(colorants, n)) ok = false;
            }
        }
        Mark(q, ok);
        if (ok && Setting()) CopySeparationNames(*names);
    }

    void CopySeparationNames(const std::vector<const char*>& names)
    {
        // An unchanged list keeps its record, so pointers to it stay valid.
        if (SameNames(e_.separationNames, names)) return;
        if (names.empty() && e_.colorModel != 5) {
            s_.separations.Release(e_.separationNames);
            e_.separationNames = nullptr;
            return;
        }
        // The new record is made before the old one is freed: if an allocation throws, the Engine
        // still points at a live record, and names lying inside the old record could still be
        // copied.
        SeparationList* made = s_.separations.Make(names);
        s_.separations.Release(e_.separationNames);
        e_.separationNames = made;
    }

    void SeparationOrder()
    {
        PageDeviceRequest* q = at(kSeparationOrder);
        if (q == nullptr) return;
        const auto order = NameArray(*q);
        if (!order) {
            Mark(q, false);
            return;
        }
        const std::vector<std::string_view> colorants = ColorantNames(e_.colorModel);
        const std::vector<const char*> recorded = RecordNames(e_.separationNames);
        bool ok = true;
        for (const char* n : *order) {
            // A name is known if this call listed it, if the model has it as a colorant, or, for
            // model 5 only, if the Engine's record holds it.
            const bool known =
                Contains(callNames_, n) || (e_.colorModel == 5 && Contains(recorded, n)) || Contains(colorants, n);
            if (!known) ok = false;
        }
        Mark(q, ok);
        if (!Setting()) return;
        // With Separations on, the order is stored as the host gave it; otherwise it is spread
        // over fixed colorant positions.
        SeparationList* made = s_.separations.Make(SeparationsTrue() ? *order : Rearranged(*order));
        s_.separations.Release(e_.separationOrder);
        e_.separationOrder = made;
    }

    // One entry per colorant of the model, then one per further name of the
    // colorant names (of this call, else of the Engine); each is the order's
    // equal name or null. The record gets as many entries as that makes.
    std::vector<const char*> Rearranged(const std::vector<const char*>& order) const
    {
        const std::vector<std::string_view> colorants = ColorantNames(e_.colorModel);
        const std::vector<const char*> names =
            at(kSeparationColorNames) != nullptr ? callNames_ : RecordNames(e_.separationNames);
        // For model 3 and the order Black, Cyan this gives Cyan, null, null, Black: position
        // stands for the colorant and null says the order leaves it out. A further colorant name
        // outside the model adds a fifth entry.
        auto lookup = [&](std::string_view wanted) -> const char* {
            for (const char* n : order)
                if (wanted == n) return n;
            return nullptr;
        };
        std::vector<const char*> out;
        for (const std::string_view colorant : colorants) out.push_back(lookup(colorant));
        for (const char* n : names)
            if (n != nullptr && !Contains(colorants, n)) out.push_back(lookup(n));
        return out;
    }

    void Media()
    {
        if (PageDeviceRequest* q = at(kMediaColor)) {
            if (AcceptAllInquiry() || IsNull(*q))
                Mark(q, true);
            else
                Mark(q, NameIs(*q, "White") || NameIs(*q, "white"));
        }
        // No weight is matched: outside an accept-all inquiry, only a null value passes.
        if (PageDeviceRequest* q = at(kMediaWeight)) Mark(q, AcceptAllInquiry() || IsNull(*q));
        if (PageDeviceRequest* q = at(kMediaType)) {
            if (AcceptAllInquiry() || IsNull(*q))
                Mark(q, true);
            else
                Mark(q, IsName(*q) && c_.store.SetMediaType(q->value.text) == 1);
        }
    }

    void TraysAndOutput()
    {
        if (PageDeviceRequest* q = at(kInputAttributes)) {
            if (IsNull(*q))
                Mark(q, true);
            else
                Mark(q, q->type == kPdDictionary && KeysBelow(*q, t_.inputTrays, true));
        }
        AcceptIfPresent({kImagingBBox});
        if (PageDeviceRequest* q = at(kOutputAttributes))
            Mark(q, q->type == kPdDictionary && KeysBelow(*q, t_.outputBins, false));
        // Reading text[0] relies on IsName having ruled out a null text first.
        if (PageDeviceRequest* q = at(kOutputType)) Mark(q, IsNull(*q) || (IsName(*q) && q->value.text[0] == '\0'));
        if (PageDeviceRequest* q = at(kNumCopies)) {
            if (IsNull(*q))
                Mark(q, true);
            else if (q->type != kPdInteger)
                Mark(q, false);
            else if (q->value.integer >= 0)
                Mark(q, true);
        }
        AcceptIfPresent({kOutputFaceUp, kPageOffset, kImageShift, kExitJamRecovery, kPageDeviceName});
        if (PageDeviceRequest* q = at(kOutputDevice)) {
            // A name other than "Printer" leaves the mark untouched, while a value that is neither
            // null nor a name is refused.
            if (IsNull(*q) || NameIs(*q, "Printer"))
                Mark(q, true);
            else if (!IsName(*q))
                Mark(q, false);
        }
        if (PageDeviceRequest* q = at(kOutputPage)) {
            Mark(q, IsFlag(*q));
            if (IsFlag(*q)) SetExchangeSlot(VB_SLOT_OUTPUT_PAGE, q->value.integer);
        }
    }

    // Margins, mirror and negative print.
    void Placement()
    {
        if (PageDeviceRequest* q = at(kMargins)) {
            Mark(q, IsPair(*q));
            if (IsPair(*q) && Setting()) {
                e_.marginLeft = TruncatedMargin(q->value.real);
                e_.marginTop = TruncatedMargin(q->second);
            }
        }
        // These flip bytes in this object's copy of the table, so they reach the Engine only if
        // PageGeometry later succeeds.
        Toggle(at(kMirrorPrint), t_.mirrored);
        Toggle(at(kNegativePrint), t_.invert);
    }

    static int32_t TruncatedMargin(float v)
    {
        // Drops the fraction toward zero, so -3.7 becomes -3, and clamps first because casting a
        // double outside the int32 range is undefined.
        const double d = std::trunc(static_cast<double>(v));
        return static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
    }

    static void Toggle(PageDeviceRequest* q, int8_t& byte)
    {
        if (q == nullptr) return;
        Mark(q, IsFlag(*q));
        // True reverses the table's setting instead of forcing it on: a table byte of 1 becomes 0.
        // False is accepted and changes nothing.
        if (IsTrue(*q)) byte = byte == 0 ? 1 : 0;
    }

    void Jobs()
    {
        if (PageDeviceRequest* q = at(kPostRendering)) {
            Mark(q, true);
            if (Setting() && q->type == kPdDictionary) {
                ForEachItem(q->value.first, [&](PageDeviceRequest& entry) {
                    if (entry.key == nullptr || std::strcmp(entry.key, "MediaType") != 0) return;
                    // The nested entry gets a mark of its own, separate from the dictionary's, and
                    // the store is asked only when the value is a name.
                    Mark(&entry, IsName(entry) && c_.store.SetMediaType(entry.value.text) == 1);
                });
            }
        }
        AcceptIfPresent({kOutSlot, kBookletDetails, kBindDetails, kTrim, kLaminate, kUseCieColor});
        const std::pair<int, int> jobKeys[] = {
            {kDuplex, JobParam::Duplex}, {kTumble, JobParam::Tumble}, {kCollate, JobParam::Collate}};
        for (const auto& [slot, param] : jobKeys) {
            PageDeviceRequest* q = at(slot);
            if (q == nullptr) continue;
            Mark(q, IsFlag(*q));
            // The integer is handed on as it is, without being reduced to 0 or 1.
            if (IsFlag(*q)) c_.store.SetParam(q->value.integer, param);
        }
    }

    void PageGeometry()
    {
        if (!ComputePageGeometry(c_, e_, pageWidth_, pageHeight_, orientation_, t_, ex_)) {
            // No raster fits this page: the host is told, and nothing changed.
            RejectGeometryKeys();
            return;
        }
        if (e_.oca != nullptr) {
            e_.oca->signature = c_.store.GetColorSignature(0);
            e_.oca->reserved = 0;
        }
        // Follows the geometry because it is given the Engine with the new page values already in
        // it.
        RebuildJobTrailer(c_, s_, &e_, ex_);
    }

    const PageSetupContext& c_;
    PageSetupState& s_;
    Engine& e_;
    const int32_t mode_;
    const bool acceptAll_;
    ParamExchange* ex_;
    EngineTable t_;
    // Indexed by slot number, null where the host sent no such key. The entries point into the
    // host's own list, which is how the marks reach it.
    std::array<PageDeviceRequest*, kPageDeviceSlots> r_{};
    // Borrowed from the host's strings, good only during the call; whatever must last goes through
    // SeparationRecords::Make.
    std::vector<const char*> callNames_;
    int32_t orientation_ = 0;
    float pageWidth_ = kNoPageSize;
    float pageHeight_ = kNoPageSize;
};

class ModuleProfiles final : public ProfileProbe {
public:
    // The vbhost:: prefix is essential: without it the name would find this member and call itself
    // without end.
    int CheckUseProfile(const char* name) const override { return vbhost::CheckUseProfile(name); }
    int CheckUseLUT(const char* name) const override { return vbhost::CheckUseLUT(name); }
};

}  // namespace

int FindPageDeviceKey(const char* name, int low, int high)
{
    if (name == nullptr) return -1;
    // Clamping both ends keeps every probe inside the table whatever range is passed; an empty
    // range returns -1.
    low = std::max(low, 0);
    high = std::min(high, kPageDeviceKeyCount - 1);
    while (low <= high) {
        // The middle rounds up. "PageSize" over 0 to 43 probes 22, 33, 28, 31 and then 32, where
        // it matches.
        const int middle = (low + high + 1) / 2;
        const int order = std::strcmp(name, PageDeviceKeyTable[static_cast<std::size_t>(middle)].name);
        if (order == 0) return middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

std::unique_ptr<char[]> DuplicateString(const char* text)
{
    if (text == nullptr) return nullptr;
    const std::size_t n = std::strlen(text);
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), text, n + 1);
    return copy;
}

SeparationList* SeparationRecords::Make(const std::vector<const char*>& names)
{
    auto owned = std::make_unique<Owned>();
    for (const char* n : names) {
        owned->texts.push_back(DuplicateString(n));
        // Points at the text's own heap block, which stays put when the texts vector grows.
        owned->names.push_back(owned->texts.back().get());
    }
    owned->list.count = static_cast<int32_t>(owned->names.size());
    // Taken only after the loop, since names.data() may move with every push_back.
    owned->list.names = owned->names.empty() ? nullptr : owned->names.data();
    records_.push_back(std::move(owned));
    // The record sits in its own allocation, so this address holds while records_ grows or loses
    // other entries.
    return &records_.back()->list;
}

void SeparationRecords::Release(SeparationList* record)
{
    // Matched by address, never by content. Null matches nothing, so an Engine without a record
    // can be passed in.
    const auto it = std::find_if(records_.begin(), records_.end(),
                                 [&](const std::unique_ptr<Owned>& o) { return &o->list == record; });
    if (it != records_.end()) records_.erase(it);
}

std::vector<std::string_view> ColorantNames(int32_t colorModel)
{
    switch (colorModel) {
    case 0: return {"Gray"};
    case 1: return {"Red"};
    case 2: return {"Red", "Green", "Blue"};
    case 3: return {"Cyan", "Magenta", "Yellow", "Black"};
    case 4: return {"Cyan", "Magenta", "Yellow"};
    // Model 5 lands here: its names come from the Engine's separation record instead.
    default: return {};
    }
}

void RebuildJobTrailer(const PageSetupContext& context, PageSetupState& state, const Engine* engine,
                       ParamExchange* exchange)
{
    if (engine == nullptr) return;
    BuildJobTrailerStrings(state.trailer, engine->colorModel, context);
    BuildJobTrailerText(state.trailer, engine, exchange, context.store);
}

void SetPageDevice(const PageSetupContext& context, PageSetupState& state, Engine* engine, PageDeviceRequest* list,
                   int32_t mode, int32_t acceptAll, ParamExchange* exchange)
{
    if (engine == nullptr) return;
    EngineTable table;
    // Without a table nothing is judged, and the host's marks stay as they were.
    if (!context.store.GetEngineTable(table)) return;
    Negotiation negotiation(context, state, *engine, mode, acceptAll, exchange, table);
    negotiation.Sort(list);
    negotiation.Run();
}

PageSetupState& ModulePageSetupState()
{
    // Has to last between calls, because Engines keep pointers to the separation records held in
    // it.
    static PageSetupState state;
    return state;
}

std::optional<ModulePageSetup> CurrentPageSetup()
{
    ModuleState& module = Module();
    if (module.store == nullptr || module.locator == nullptr) return std::nullopt;
    // Static, so the object is still alive when the caller uses the context built from it.
    static const ModuleProfiles profiles;
    return ModulePageSetup{PageSetupContext{*module.store, *module.locator, profiles, module.previewNumber},
                           ModulePageSetupState()};
}

}  // namespace vbhost

extern "C" VB_EXPORT void RIP_SetPageDevice(Engine* engine, PageDeviceRequest* list, int32_t mode, int32_t acceptAll,
                                            ParamExchange* exchange)
{
    vbhost::GuardedExport([&] {
        const auto setup = vbhost::CurrentPageSetup();
        // With no store or locator the call ends here and the request list is left untouched.
        if (!setup) return;
        vbhost::SetPageDevice(setup->context, setup->state, engine, list, mode, acceptAll, exchange);
    });
}
