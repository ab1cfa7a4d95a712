#include "tools/vprinter/page_output.h"

#include "tools/vprinter/png_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vprinter {
namespace {

std::string Numbered(const char* format, int page, int plane = 0)
{
    char name[64];
    std::snprintf(name, sizeof name, format, page, plane);
    return name;
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

std::string PageErrorText(const PageSummary& s)
{
    if (!s.Wrong()) return {};
    return "page " + std::to_string(s.number) + ": " + std::to_string(s.offPaperBlocks) +
           " raster blocks reach past the paper's right edge at " + std::to_string(s.paperDots) + " (" +
           std::to_string(s.offPaperDots) + " dots not printed)";
}

std::string PageSummaryText(const PageSummary& s, const PagePlanes& planes)
{
    std::ostringstream t;
    const PageSetup& u = s.setup;
    t << "page " << s.number << "\n"
      << "units " << u.unitPage << " " << u.unitVertical << " " << u.unitHorizontal << " (base " << u.unitBase << ")\n"
      << "page length " << u.pageLength << "\n"
      << "page format " << u.topMargin << " " << u.bottomMargin << "\n"
      << "paper size " << u.paperWidth << " " << u.paperLength << "\n"
      << "colour mode " << u.colorMode << "\n"
      << "direction " << u.direction << "\n"
      << "raster commands " << s.rasterCommands << "\n"
      << "passes " << s.passes << "\n"
      << "feeds " << s.feeds << "\n"
      << "fed lines " << s.fedLines << "\n"
      << "extent " << planes.width() << " x " << planes.height() << "\n"
      << "dropped dots " << s.droppedDots << "\n"
      << "paper width " << s.paperDots << "\n"
      << "rightmost raster end " << s.rightmostEnd << "\n"
      << "off-paper raster blocks " << s.offPaperBlocks << "\n"
      << "off-paper dots " << s.offPaperDots << "\n";
    if (s.Wrong()) t << "error " << PageErrorText(s) << "\n";
    for (int p = 0; p < kMaxPlanes; ++p) t << "dots " << kPlaneNames[p] << " " << planes.DotCount(p) << "\n";
    return t.str();
}

std::string JobSummaryText(const StreamParser& parser, bool complete)
{
    std::ostringstream t;
    t << "pages " << parser.pages() << "\n"
      << "resets " << parser.jobResets() << "\n"
      << "preamble bytes " << parser.preambleBytes() << "\n"
      << "complete " << (complete ? "yes" : "no") << "\n";
    if (!parser.error().empty()) t << "error " << parser.error() << "\n";
    for (const RemoteCommand& c : parser.remoteCommands()) {
        t << "remote " << c.name;
        for (uint8_t b : c.params) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", b);
            t << hex;
        }
        t << "\n";
    }
    return t.str();
}

bool WritePage(const std::string& folder, const PageSummary& summary, const PagePlanes& planes)
{
    bool ok = WriteText(folder + "/" + Numbered("page-%03d.txt", summary.number), PageSummaryText(summary, planes));
    bool inked = false;
    for (int p = 0; p < kMaxPlanes; ++p) {
        if (!planes.PlaneUsed(p)) continue;
        inked = true;
        const std::string name = Numbered("page-%03d-plane-%d.png", summary.number, p);
        ok = WritePlanePng(folder + "/" + name, planes, p, planes.width(), planes.height()) && ok;
    }
    if (inked) {
        const std::string name = Numbered("page-%03d-colour.png", summary.number);
        ok = WriteCompositePng(folder + "/" + name, planes, planes.width(), planes.height()) && ok;
    }
    return ok;
}

bool WriteJobSummary(const std::string& folder, const StreamParser& parser, bool complete)
{
    return WriteText(folder + "/job.txt", JobSummaryText(parser, complete));
}

}  // namespace vprinter
