// Seed corpora of the fuzz targets of the tools' readers and of the printer
// names: the reference host's images, the virtual printer's stream and
// status script, and printer names with channel lists.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/printer_commands.h"
#include "tools/refhost/pnm_image.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

void WriteImageSeeds(const SampleFolders& folders)
{
    constexpr const char* kTarget = "pnm_image";
    for (const auto kind : {refhost::ImageKind::Gray, refhost::ImageKind::Rgb, refhost::ImageKind::Cmyk}) {
        refhost::RasterImage image;
        image.kind = kind;
        image.width = 5;
        image.height = 3;
        for (std::size_t i = 0; i < image.RowBytes() * 3; ++i) image.samples.push_back(static_cast<uint8_t>(i * 17));
        const std::vector<uint8_t> file = refhost::WritePnm(image);
        const std::string name = kind == refhost::ImageKind::Gray  ? "p5"
                                 : kind == refhost::ImageKind::Rgb ? "p6"
                                                                   : "p7";
        WriteFuzzSeed(folders, kTarget, name, file);
        WriteFuzzSeed(folders, kTarget, name + "-cut", std::span(file).first(file.size() - 4));
    }
    WriteFuzzSeed(folders, kTarget, "p5-max-1000", Bytes("P5\n# a comment\n2 1\n1000\n\x01\x02\x03\x04"));
}

struct StreamSink final : vbhost::ByteSink {
    int WriteData(const uint8_t* data, uint32_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return 0;
    }
    std::vector<uint8_t> bytes;
};

// A one-page job as the back end frames it, with one raw raster block.
std::vector<uint8_t> OnePageJob()
{
    StreamSink sink;
    vbhost::PrinterCommands commands(sink, [](ParamExchange*) {
        vbhost::JobFrameInputs in;
        in.dotFactorX = 1;
        in.lineFactorY = 1;
        in.page.resolutionX = 720;
        in.page.resolutionY = 720;
        in.page.mediaWidth = 595;
        in.page.mediaHeight = 842;
        in.page.pixelHeight = 8;
        in.page.colorModel = 3;
        return in;
    });
    commands.InitPrinterCommand(nullptr);
    commands.StartPrinterCommand(nullptr);
    const std::vector<uint8_t> raster{0x1B, 0x69, 0x02, 0x00, 0x02, 0x02, 0x00, 0x01, 0x00, 0xC0, 0x40};
    sink.bytes.insert(sink.bytes.end(), raster.begin(), raster.end());
    commands.EndPageCommand(nullptr);
    commands.EndJobCommand(nullptr);
    return sink.bytes;
}

void WriteStreamSeeds(const SampleFolders& folders)
{
    constexpr const char* kTarget = "printer_stream";
    std::vector<uint8_t> job = OnePageJob();
    // The first byte chooses the size of the pieces the stream comes in; the
    // preamble is cut short so that the seed stays small.
    std::vector<uint8_t> seed{7};
    seed.insert(seed.end(), job.begin() + 16000, job.end());
    WriteFuzzSeed(folders, kTarget, "one-page", seed);
    seed[0] = 0;
    WriteFuzzSeed(folders, kTarget, "one-page-bytewise", seed);
    WriteFuzzSeed(folders, kTarget, "cut", std::span(seed).first(seed.size() - 6));
}

void WriteStatusScriptSeeds(const SampleFolders& folders)
{
    constexpr const char* kTarget = "status_script";
    WriteFuzzSeed(folders, kTarget, "states",
                  Bytes("# ready, then cyan low, then a paper jam in the block form\n"
                        "text 00 00 100 100 100 100 100 100 100 100\n"
                        "text 00 05 5 90 90 90 90 90 90 90 VP12345678\n"
                        "block 00 04 50 50 50 50 50 50 50 50\n"));
    WriteFuzzSeed(folders, kTarget, "bad-level", Bytes("text 00 00 100 100 100 100 100 100 100 300\n"));
}

void WriteAddressSeeds(const SampleFolders& folders)
{
    constexpr const char* kTarget = "printer_addresses";
    // First byte: the length of the name plus one; the rest a channel list
    // of 8-byte entries {int32 id, uint16 flags, 2 spare}.
    const std::vector<uint8_t> channels{1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    for (const std::string name :
         {"127.0.0.1:9100", "[::1]:9101", "/dev/usb/lp0", "out/printer.prn", "host:0", "h:70000"}) {
        std::vector<uint8_t> seed{static_cast<uint8_t>(name.size() + 1)};
        seed.insert(seed.end(), name.begin(), name.end());
        seed.insert(seed.end(), channels.begin(), channels.end());
        WriteFuzzSeed(folders, kTarget, name.substr(0, name.find_first_of("/:[")) + std::to_string(seed.size()), seed);
    }
}

// The host's entry points: an engine table left as it is and one with its
// width and resolution spoilt; page-device requests and band records.
void WriteExportSeeds(const SampleFolders& folders)
{
    constexpr const char* kTarget = "host_exports";
    WriteFuzzSeed(folders, kTarget, "table-as-is", std::vector<uint8_t>(9, 0));
    std::vector<uint8_t> spoilt(1 + 24, 0);
    for (std::size_t i = 1; i < spoilt.size(); i += 4) spoilt[i + 3] = 0x7F;
    WriteFuzzSeed(folders, kTarget, "table-absurd", spoilt);
    // Mode 1: request count 3 (resolution pair 720, page size 72 x 72, a
    // CMYK model name), then two bands of 16 lines.
    std::vector<uint8_t> requests{1, 3};
    auto add = [&](uint8_t key, uint8_t type, float value, float second) {
        requests.push_back(key);
        requests.push_back(type);
        uint32_t v = 0, s = 0;
        std::memcpy(&v, &value, 4);
        std::memcpy(&s, &second, 4);
        for (int k = 0; k < 4; ++k) requests.push_back(static_cast<uint8_t>(v >> (8 * k)));
        for (int k = 0; k < 4; ++k) requests.push_back(static_cast<uint8_t>(s >> (8 * k)));
    };
    add(0, 4, 720.0f, 720.0f);
    add(1, 4, 72.0f, 72.0f);
    requests.insert(requests.end(), {2, 3, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const uint8_t first : {uint8_t{0}, uint8_t{16}})
        requests.insert(requests.end(), {first, 0, 16, 0, 0, 0x40, 1, static_cast<uint8_t>(first == 16 ? 1 : 0)});
    WriteFuzzSeed(folders, kTarget, "requests-and-bands", requests);
}

void WriteToolReaderSeeds(const SamplePrinter&, const SampleFolders& folders)
{
    WriteExportSeeds(folders);
    WriteImageSeeds(folders);
    WriteStreamSeeds(folders);
    WriteStatusScriptSeeds(folders);
    WriteAddressSeeds(folders);
}

}  // namespace

const SampleWriter registration{"seeds of the tools' readers, the printer names and the entry points",
                                &WriteToolReaderSeeds};

}  // namespace vbsample
