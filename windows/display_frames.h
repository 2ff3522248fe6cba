#pragma once
// The displays' places on the desktop: where a point or a window can be.
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace deskhand {

// The id a screen's description gives ("NSScreenNumber", read as an
// unsigned 32-bit value: cut toward zero, modulo 2^32); none when it gives
// no finite number.
std::optional<platform::DisplayId> displayIdOf(const platform::Screen& screen);

// The frames of the listed displays, in global points (those without area
// left out).
std::vector<platform::Rect> displayFrames(platform::Platform& platform);

// Whether the point lies on one of the displays (a point on a display's
// right or bottom edge is off it). True when the platform lists no display:
// then nothing tells.
bool onADisplay(const std::vector<platform::Rect>& frames, platform::Point p);

}  // namespace deskhand
