#pragma once
// A test seam of the weave stage: an observer that sees every raster line
// exactly as the weave wrapper hands it to the weave engine (the screened
// planes of one output line, or its blank mark). Nothing observes unless a
// test installs an observer; the library never installs one itself and the
// seam is not exported from the shared library.
#include <cstdint>
#include <span>

namespace vbhost {

// One line on its way into the weave engine. The plane pointers are valid
// only during the call.
struct WeaveInputLine {
    int line = 0;                            // page line number (each page counts from 0)
    bool blank = false;                      // the engine is told to leave the line empty
    int bytesPerLine = 0;                    // bytes of every plane line
    std::span<const uint8_t* const> planes;  // line-buffer planes, in buffer order
};

class WeaveInputObserver {
public:
    virtual ~WeaveInputObserver() = default;
    virtual void OnWeaveInput(const WeaveInputLine& line) = 0;
};

// Installs the process-wide observer (null removes it) and answers the one
// it replaces. Tests install it before a job and remove it afterwards.
WeaveInputObserver* SetWeaveInputObserver(WeaveInputObserver* observer);

// Hands the line to the installed observer, if any. Called by the weave
// wrapper; costs one atomic load when nothing observes.
void NotifyWeaveInput(int line, bool blank, int bytesPerLine, std::span<const uint8_t* const> planes);

}  // namespace vbhost
