#pragma once
// The window server's window list as records, and a window's accessibility element.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace deskhand {

struct WinInfo {
  platform::WindowNumber id;
  platform::Pid pid;
  std::string owner;
  std::optional<std::string> title;
  platform::Rect frame;
  bool onScreen;
  std::int64_t layer;
};

// Front to back. Never fails: a refusing window server gives no windows.
std::vector<WinInfo> allWindows(platform::Platform& platform, bool onScreenOnly = false);
std::optional<WinInfo> windowInfo(platform::Platform& platform, platform::WindowNumber id);
// The accessibility element of a window and the pid of its owner; throws
// "not_found" when there is no such window or it has no element.
std::pair<platform::Element, platform::Pid> axWindow(platform::Platform& platform, platform::WindowNumber id);

// The rectangle of a bounds dictionary ("X", "Y", "Width", "Height").
std::optional<platform::Rect> rectFromDictionary(const platform::Value& bounds);

// Point-in-rectangle as the window server tests it: the rectangle is taken by
// its extent whatever the sign of its size, the minimum edges inside, the
// maximum edges outside.
bool rectContains(const platform::Rect& rect, double x, double y);

}  // namespace deskhand
