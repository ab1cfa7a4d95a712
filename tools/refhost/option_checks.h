#pragma once
// Checks of the reference host's options against what the sample printer
// takes, each answering an explanation for the user (empty when the value is
// fine), and the hint for an image the host cannot read.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace refhost {

// The job-settings text: comma-separated items of two characters, a letter
// A-Z, a or b (job parameter 0 to 27) and a value 0-9 or a-z (0 to 35),
// "Onnnn" (four digits), "0x", "1x" or "_x"; at most 99 characters.
std::string SettingsTextProblem(std::string_view text);

// A media name the sample printer does not have; the message lists its media.
std::string MediaProblem(std::string_view name);

// A page (points) larger than the sample printer's largest paper; the message
// lists the paper sizes it takes.
std::string PageSizeProblem(float width, float height);

// The printed resolution of a host raster resolution on a media (the media's
// dot and line factors); the raster resolution itself when the media is
// empty or unknown.
void PrintedResolution(std::string_view media, int32_t& x, int32_t& y);

// Why an image could not be read, by what its first bytes look like, and how
// to make one the host reads.
std::string UnreadableImageHint(std::span<const uint8_t> head);

}  // namespace refhost
