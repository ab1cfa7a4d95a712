#pragma once
// A virtual X display (Xvfb) for the window tests, the reference host run on
// it, screenshots (xwd) and input (xdotool).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace guitest {

// A child process; killed (by its own id) if it is still running at the end.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // argv[0] is the program; stdout (and stderr) go to the files given
    // (empty: inherited); extra is added to the environment.
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
               const std::filesystem::path& out = {}, int keepFd = -1);
    // The exit status, or nullopt when it did not end in time.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    bool Running();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::optional<int> status_;
};

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay() = default;
    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"

private:
    Child server_;
    std::string name_;
};

// A screenshot of the whole screen.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};
// Reads an XWD file (ZPixmap, 24 or 32 bits a pixel); nullopt otherwise.
std::optional<Screen> ReadXwd(const std::vector<uint8_t>& data);

// Where the window view put a dialog and its controls.
struct PlacedControl {
    int id = 0, kind = 0, x = 0, y = 0, w = 0, h = 0;
};
struct Layout {
    unsigned long window = 0;  // the X window and where it stands
    int windowX = 0, windowY = 0;
    int templateId = 0, x = 0, y = 0, baseWidth = 0, baseHeight = 0;
    std::vector<PlacedControl> controls;
    const PlacedControl* Find(int id) const;
};
std::optional<Layout> ReadLayout(const std::filesystem::path& file);

std::optional<std::string> FindProgram(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);

}  // namespace guitest
