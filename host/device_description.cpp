/*
 * Fills the host's DeviceDescription at start from two string tables and the engine table.
 * InitDeviceDescription drives the work: it first reads the names into the caller's state and
 * checks the engine table, and only then writes to the description, so an error return leaves *d
 * as it was. The finished description holds pointers into state, records and a static key list
 * rather than copies, so those objects must outlive the host's use of it.
 */
#include "host/device_description.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace vbhost {
namespace {

constexpr int kModelNameTable = 5000;
constexpr unsigned kModelNameString = 1;
constexpr unsigned kSecondNameString = 3;
constexpr int kCheckTable = 5001;
constexpr unsigned kCheckString = 4;

// Copies text into a fixed module buffer, cut to fit with its terminator.
template <std::size_t N>
void CopyToBuffer(std::array<char, N>& buffer, const std::string& text)
{
    // One place is kept for the terminator: a 300-character name in the 260-byte buffer is cut to
    // 259 characters, and an empty text leaves just the terminator.
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
}

// Hooks 0, 1, 7, 9 and 12 all get this one entry point, so a change to RIP_BeginPage reaches every
// one of them.
VbHookFn EmptyHookFn() { return &RIP_BeginPage; }

void FillCallbacks(DeviceCallbackTable& table)
{
    const VbHookFn hook = EmptyHookFn();
    table.hook0 = hook;
    table.hook1 = hook;
    table.setPageDevice = &RIP_SetPageDevice;
    table.getFeatures = &RIP_GetFeatures;
    table.getTrayDetails = &RIP_GetTrayDetails;
    table.renderMain = &RIP_RenderMain;
    table.externalCommand = &RIP_ExternalCommand;
    table.hook7 = hook;
    // slot 8 stays as the host gave it
    table.hook9 = hook;
    table.adjustMatrix = &RIP_AdjustMatrix;
    table.getConfirmation = &RIP_GetFeatures;
    table.hook12 = hook;
    table.endPage = &RIP_EndPage;
}

void FillExchange(ExchangeRecords& records)
{
    ParamExchange* exchange = records.exchange();
    exchange->version = 2;
    exchange->Set = &SetExchangeSlot;
    exchange->Get = &GetExchangeSlot;
    HostPageSize* size = records.pageSize();
    size->marginMode = 0;
    size->paperWidth = 842.0f;
    size->paperLength = 1191.0f;
}

void FillRasterModel(Engine& e, const EngineTable& t, int32_t copiesSwitch)
{
    e.type = t.type;
    e.colorModel = t.colorModel;
    e.packing = t.packing;
    e.bitsPerColor = t.bitsPerColor;
    e.invert = t.invert;
    // Other colour models leave model1Words as the host passed it in.
    if (t.colorModel == 1) {
        static constexpr int32_t kModel1[5] = {40, 6, 6, 6, 6};
        std::memcpy(e.model1Words, kModel1, sizeof kModel1);
    }
    e.inputTrays = t.inputTrays;
    e.outputBins = t.outputBins;
    e.trayCode = t.trayCode;
    e.copiesSwitch = copiesSwitch;
    // Reduces packing to a yes or no: a packing of 2 gives packed 1, while e.packing keeps the 2.
    e.packed = t.packing != 0 ? 1 : 0;
    e.zero27[0] = e.zero27[1] = 0;
    e.zero35[0] = e.zero35[1] = 0;
    e.zero42[0] = e.zero42[1] = 0;
    for (int32_t& w : e.zero45) w = 0;
    e.engineValue = t.engineValue;
    e.separationNames = nullptr;
    e.separationOrder = nullptr;
}

void FillRasterGeometry(Engine& e, const EngineTable& t, int32_t byteWidth)
{
    e.resolutionX = static_cast<float>(t.resolutionX);
    e.resolutionY = static_cast<float>(t.resolutionY);
    e.mediaWidth = static_cast<float>(t.mediaWidth);
    e.mediaHeight = static_cast<float>(t.mediaHeight);
    e.marginLeft = t.marginLeft;
    e.marginTop = t.marginTop;
    e.longEdgeScan = t.longEdgeScan;
    e.originLeadingEdge = t.originLeadingEdge;
    e.mirrored = t.mirrored;
    e.numberOfBuffers = t.numberOfBuffers;
    e.pixelWidth = t.pixelWidth;
    e.pixelHeight = t.pixelHeight;
    // Types 0 and 3 take the full pixel height as one band: with pixelHeight 7000 and bandHeight
    // 256 in the table, type 0 gets 7000 and type 1 gets 256.
    e.bandHeight = (t.type == 0 || t.type == 3) ? t.pixelHeight : t.bandHeight;
    e.byteWidth = byteWidth;
}

}  // namespace

// Works in 64 bits so that a row too long for the result is seen and refused instead of wrapping.
int32_t ComputeByteWidth(int32_t bitsPerColor, int32_t pixelWidth, int32_t colorModel)
{
    if (pixelWidth < 0 || bitsPerColor < 0) return -1;
    int64_t bytes = 0;
    if (bitsPerColor == 8) {
        // One byte a pixel, rounded up: 4961 pixels give 4968 bytes. A width of 0 gives 0 here,
        // unlike the branch below with its minimum.
        bytes = (static_cast<int64_t>(pixelWidth) + 7) / 8 * 8;
    } else {
        // At 1 bit, 4961 pixels round up to 156 words or 624 bytes; a width of 0 is raised to 32
        // bits and gives 4 bytes.
        const int64_t bits = std::max<int64_t>(static_cast<int64_t>(bitsPerColor) * pixelWidth, 32);
        bytes = (bits + 31) / 32 * 4;
    }
    // Comes after the rounding, so it is the padded row that is multiplied: 624 bytes become 2496.
    if (colorModel == 2 || colorModel == 3) bytes *= 4;
    if (bytes > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(bytes);
}

char** BuildSupportedKeyList()
{
    // The keys of the page-device table the module acts on, in table order.
    static const char* const kKeys[VB_SUPPORTED_KEY_COUNT] = {"Collate",
                                                              "Duplex",
                                                              "ImageShift",
                                                              "Margins",
                                                              "MatchAll",
                                                              "MirrorPrint",
                                                              "NegativePrint",
                                                              "Orientation",
                                                              "OutputAttributes",
                                                              "OutputPage",
                                                              "OutputType",
                                                              "PageOffset",
                                                              "PostRenderingEnhanceDetails",
                                                              "Priority",
                                                              "SeparationColorNames",
                                                              "SeparationOrder",
                                                              "Separations",
                                                              "Tumble",
                                                              "UseCIEColor",
                                                              "_inSlot",
                                                              "_outSlot"};
    // The extra place holds the closing null. The array is static, so each call returns the same
    // pointer, and the caller must neither free it nor write through its entries, which are string
    // literals.
    static char* list[VB_SUPPORTED_KEY_COUNT + 1] = {};
    for (int i = 0; i < VB_SUPPORTED_KEY_COUNT; ++i) list[i] = const_cast<char*>(kKeys[i]);
    list[VB_SUPPORTED_KEY_COUNT] = nullptr;
    return list;
}

int InitDeviceDescription(DeviceDescription* d, int32_t copiesSwitch, const JobStore& store, DataLocator& locator,
                          ExchangeRecords& records, DeviceDescriptionState& state)
{
    if (d == nullptr) return -1;
    EngineTable table;
    // The result is kept until the strings are read, so a missing string decides the error code
    // even when the engine table is missing too.
    const bool haveTable = store.GetEngineTable(table);

    std::string text;
    if (locator.ReadString(kModelNameTable, kModelNameString, text) != 0) return -1;
    CopyToBuffer(state.modelName, text);
    if (locator.ReadString(kModelNameTable, kSecondNameString, text) != 0) return -1;
    CopyToBuffer(state.secondName, text);
    if (locator.ReadString(kCheckTable, kCheckString, text) != 0) return -11002;
    CopyToBuffer(state.table5001Text, text);

    // A missing engine table, or one whose raster the host could not be
    // told about, stops the start rather than leaving the Engine half-filled.
    if (!haveTable) return -11003;
    const int32_t byteWidth = ComputeByteWidth(table.bitsPerColor, table.pixelWidth, table.colorModel);
    if (byteWidth < 0 || table.pixelHeight < 0) return -11003;
    if (table.colorModel == 1 && table.bitsPerColor != 8) return -11003;

    d->modelName = state.modelName.data();
    d->secondName = state.secondName.data();
    d->supportedKeys = BuildSupportedKeyList();

    FillExchange(records);
    d->exchange = records.exchange();

    Engine& e = d->engine;
    FillRasterModel(e, table, copiesSwitch);

    // state owns the configuration and the Engine just borrows it; a second call with the same
    // state frees the first one, so an earlier description's oca pointer must no longer be used.
    state.oca = std::make_unique<OcaConfiguration>();
    state.oca->adjust = &CSOCAAdjust;
    e.oca = state.oca.get();
    FillRasterGeometry(e, table, byteWidth);

    FillCallbacks(d->callbacks);
    d->deviceKind = const_cast<char*>("Printer");
    d->reserved4 = 0;
    d->reserved8 = 0;
    return 0;
}

}  // namespace vbhost
