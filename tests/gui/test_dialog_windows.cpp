// The settings dialogs in real windows: the reference host opens each one
// on a virtual X display through the window plug-in; a screenshot must show
// the dialog, every control must stand where its template puts it (dialog
// units converted with the font's base units, within 3 pixels), and OK and
// Cancel pressed with the mouse or the keyboard give the host records back.
#include <gtest/gtest.h>

#include "x_session.h"

#include "dialogs/dialog_resources.h"
#include "platform/dialog/dialog_view.h"
#include "support/test_paths.h"

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using guitest::Child;
using guitest::Layout;
using guitest::Screen;
using vbdlg::ControlKind;

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DialogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "xwd", "xdotool"}) {
            ASSERT_TRUE(guitest::FindProgram(program))
                << program << " is missing (scripts/install-deps.sh installs it)";
        }
        ASSERT_TRUE(display_.ok()) << "no virtual display";
        ASSERT_TRUE(std::filesystem::exists(vbtest::BuildDir() / "bin" / "libVbDialogView.so"));
    }

    std::map<std::string, std::string> Environment() const
    {
        return {{"DISPLAY", display_.name()},
                {"NO_AT_BRIDGE", "1"},
                {"GDK_BACKEND", "x11"},
                {"GTK_THEME", "Adwaita"},
                {"LANG", "en_US.UTF-8"},
                {"LC_ALL", ""},
                {"LC_MESSAGES", ""},
                {"VB_REGISTRY_FILE", (temp_ / "registry").string()},
                {"VB_DIALOG_LAYOUT", (temp_ / "layout").string()},
                {"VB_STATUS_ENDPOINT", "127.0.0.1:1"},  // a printer that does not answer
                {"VB_STATUS_TIMEOUT_MS", "300"},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }

    // Starts the reference host on a dialog and waits until it is on screen.
    Layout Open(const std::string& kind, int expectedTemplate)
    {
        std::filesystem::remove(temp_ / "layout");
        host_ = std::make_unique<Child>();
        const std::string refhost = (vbtest::BuildDir() / "bin" / "refhost").string();
        EXPECT_TRUE(host_->Start({refhost, "--dialog", kind, "--quiet", "--output", (temp_ / "out.prn").string()},
                                 Environment(), temp_ / "host.out"));
        return WaitForLayout(expectedTemplate);
    }

    Layout WaitForLayout(int expectedTemplate)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto layout = guitest::ReadLayout(temp_ / "layout"); layout && layout->templateId == expectedTemplate) {
                std::this_thread::sleep_for(300ms);  // let the window finish drawing
                return *layout;
            }
            if (!host_->Running()) break;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "dialog " << expectedTemplate << " did not appear; host said:\n"
                      << ReadText(temp_ / "host.out") << ReadText(temp_ / "host.out.err");
        return {};
    }

    // A screenshot of the dialog's window (the server's picture of the whole
    // screen leaves windows that overlap others undrawn), placed on a screen
    // of its own size so that screen coordinates still apply.
    Screen Shot(const Layout& layout)
    {
        Child xwd;
        const auto program = guitest::FindProgram("xwd");
        xwd.Start({*program, "-id", std::to_string(layout.window), "-silent", "-display", display_.name(), "-out",
                   (temp_ / "shot.xwd").string()},
                  {});
        EXPECT_EQ(xwd.Wait(20s), 0);
        auto window = guitest::ReadXwd(guitest::ReadBytes(temp_ / "shot.xwd"));
        EXPECT_TRUE(window);
        if (!window) return Screen{};
        Screen screen;
        screen.width = layout.windowX + window->width;
        screen.height = layout.windowY + window->height;
        screen.pixels.assign(static_cast<std::size_t>(screen.width) * screen.height, 0);
        for (int y = 0; y < window->height; ++y)
            for (int x = 0; x < window->width; ++x)
                screen.pixels[static_cast<std::size_t>((layout.windowY + y) * screen.width + layout.windowX + x)] =
                    window->At(x, y);
        return screen;
    }

    void Xdotool(const std::vector<std::string>& args)
    {
        Child tool;
        std::vector<std::string> argv{*guitest::FindProgram("xdotool")};
        argv.insert(argv.end(), args.begin(), args.end());
        tool.Start(argv, {{"DISPLAY", display_.name()}});
        EXPECT_EQ(tool.Wait(20s), 0) << args[0];
    }

    void ClickOn(const Layout& layout, int id)
    {
        const auto* c = layout.Find(id);
        ASSERT_NE(c, nullptr) << id;
        Xdotool({"mousemove", "--sync", std::to_string(c->x + c->w / 2), std::to_string(c->y + c->h / 2)});
        Xdotool({"click", "1"});
    }

    void Key(const std::string& name) { Xdotool({"key", name}); }

    // The host's records after the dialog closed.
    std::string Finish()
    {
        const auto status = host_->Wait(30s);
        EXPECT_EQ(status, 0) << ReadText(temp_ / "host.out.err");
        return ReadText(temp_ / "host.out");
    }

    // Every control of the template where the template puts it, and drawn.
    void CheckPlacement(const Layout& layout, const Screen& screen)
    {
        const vbdlg::DialogTemplate* t = vbdialogs::DialogResources().findTemplate(layout.templateId);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(layout.window, 0u);
        // DejaVu Sans 8 pt at the display's 96 dpi.
        EXPECT_GE(layout.baseWidth, 5);
        EXPECT_LE(layout.baseWidth, 9);
        EXPECT_GE(layout.baseHeight, 11);
        EXPECT_LE(layout.baseHeight, 17);
        const vbdlg::BaseUnits units{layout.baseWidth, layout.baseHeight};
        const int width = vbdlg::DuToPxX(t->w, units), height = vbdlg::DuToPxY(t->h, units);
        ASSERT_GE(layout.x, 0);
        ASSERT_LE(layout.x + width, screen.width);
        ASSERT_LE(layout.y + height, screen.height);

        // Not blank: the dialog's face, its frames, texts and pictures.
        std::set<uint32_t> colours;
        for (int y = layout.y; y < layout.y + height; y += 2)
            for (int x = layout.x; x < layout.x + width; x += 2) colours.insert(screen.At(x, y));
        EXPECT_GT(colours.size(), 20u) << "dialog " << t->id << " looks blank";

        for (std::size_t i = 0; i < t->controls.size(); ++i) {
            const vbdlg::ControlTemplate& c = t->controls[i];
            if (c.id < 0) continue;
            const auto* placed = layout.Find(c.id);
            ASSERT_NE(placed, nullptr) << "control " << c.id;
            const vbdlg::RectDu r = vbdlg::PlacedRect(t->controls, i);
            const int x = layout.x + vbdlg::DuToPxX(r.x, units), y = layout.y + vbdlg::DuToPxY(r.y, units);
            const int w = vbdlg::DuToPxX(r.w, units), h = vbdlg::DuToPxY(r.h, units);
            EXPECT_NEAR(placed->x, x, 3) << "control " << c.id;
            EXPECT_NEAR(placed->y, y, 3) << "control " << c.id;
            EXPECT_NEAR(placed->w, w, 3) << "control " << c.id;
            // A combo's template height is its dropped list; closed it is one line.
            if (c.kind != ControlKind::DropList && c.kind != ControlKind::ComboBoxEx) {
                EXPECT_NEAR(placed->h, h, 3) << "control " << c.id;
            }
            // Something is drawn there: more than one colour in the control.
            const bool blankStatic = c.kind == ControlKind::Static && placed->w > 0 && std::string(c.text).empty();
            if (blankStatic) continue;
            std::set<uint32_t> inside;
            for (int py = y; py < y + std::max(h, 2) && py < screen.height; ++py)
                for (int px = x; px < x + std::max(w, 2) && px < screen.width; ++px) inside.insert(screen.At(px, py));
            EXPECT_GT(inside.size(), 1u) << "control " << c.id << " is not drawn";
        }
    }

    vbtest::TempDir temp_;
    guitest::VirtualDisplay display_;
    std::unique_ptr<Child> host_ = std::make_unique<Child>();
};

TEST_F(DialogWindow, PrintSettingOkAndCancel)
{
    Layout layout = Open("print-setting", 2000);
    CheckPlacement(layout, Shot(layout));
    ClickOn(layout, 1);
    EXPECT_EQ(Finish(), "result 1\noptions 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\ncopies 1\n");

    layout = Open("print-setting", 2000);
    ClickOn(layout, 2);
    EXPECT_EQ(Finish(), "result 2\noptions 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\ncopies 1\n");
}

TEST_F(DialogWindow, InkInformationFromThePrintSettingButton)
{
    const Layout outer = Open("print-setting", 2000);
    ClickOn(outer, 1011);
    const Layout inner = WaitForLayout(2002);
    CheckPlacement(inner, Shot(inner));
    ClickOn(inner, 1);
    std::this_thread::sleep_for(300ms);
    Key("Escape");  // cancels the Print Setting dialog
    EXPECT_EQ(Finish(), "result 2\noptions 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\ncopies 1\n");
}

TEST_F(DialogWindow, PaperConfigurationDefaultThenOkAndCancel)
{
    Layout layout = Open("paper-configuration", 2001);
    CheckPlacement(layout, Shot(layout));
    ClickOn(layout, 3010);  // Default: the first sample media's factory values
    ClickOn(layout, 1);
    EXPECT_EQ(Finish(), "result 1\nvalues 0 1 0 0 0 1 0 1 8 9 10 11 12 13 14 15 16 17\n");

    layout = Open("paper-configuration", 2001);
    ClickOn(layout, 3010);
    ClickOn(layout, 2);
    EXPECT_EQ(Finish(), "result 2\nvalues 5 2 10 -20 -1 1 0 1 8 9 10 11 12 13 14 15 16 17\n");
}

TEST_F(DialogWindow, InkSettingClosesOnlyThroughOk)
{
    const Layout layout = Open("ink-setting", 170);
    CheckPlacement(layout, Shot(layout));
    Key("Escape");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(host_->Running());
    Key("Tab");   // from OK to the list
    Key("Down");  // the second combination
    ClickOn(layout, 1);
    EXPECT_EQ(Finish(), "result 0\nInkCombination 1\n");
}

TEST_F(DialogWindow, WithoutADisplayTheDialogAnswersMinusOne)
{
    std::map<std::string, std::string> environment = Environment();
    environment["DISPLAY"] = "";
    environment["WAYLAND_DISPLAY"] = "";
    const std::string refhost = (vbtest::BuildDir() / "bin" / "refhost").string();
    ASSERT_TRUE(
        host_->Start({refhost, "--dialog", "print-setting", "--quiet", "--output", (temp_ / "out.prn").string()},
                     environment, temp_ / "host.out"));
    EXPECT_EQ(Finish(), "result -1\noptions 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\ncopies 1\n");
}

}  // namespace
