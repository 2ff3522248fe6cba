#pragma once
// The window server: the window list and the description of the current login.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/change_watch.h"
#include "platform/types.h"

namespace deskhand::platform {

namespace windowlist {
constexpr std::uint32_t kOptionAll = 0;
constexpr std::uint32_t kOnScreenOnly = 1;
constexpr std::uint32_t kExcludeDesktopElements = 16;
}  // namespace windowlist

// Keys of one window-list entry.
namespace windowkey {
constexpr const char* kNumber = "kCGWindowNumber";
constexpr const char* kOwnerPID = "kCGWindowOwnerPID";
constexpr const char* kBounds = "kCGWindowBounds";
constexpr const char* kOwnerName = "kCGWindowOwnerName";
constexpr const char* kName = "kCGWindowName";
constexpr const char* kIsOnscreen = "kCGWindowIsOnscreen";
constexpr const char* kLayer = "kCGWindowLayer";
}  // namespace windowkey

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // Front to back: a list of dictionaries, one per window; bounds are a dictionary
  // with "X", "Y", "Width", "Height". Absent when the window server refuses.
  virtual std::optional<Value> copyWindowList(std::uint32_t options, WindowNumber relativeTo) = 0;
  // The description of the current login (a dictionary), or absent.
  virtual std::optional<Value> copySessionDictionary() = 0;
  // Notice of the window list's changes (windows opened, closed, moved,
  // renamed, activated), for as long as the watch is held; null where the
  // window server does not tell.
  virtual std::unique_ptr<ChangeWatch> watchWindows() { return nullptr; }
};

}  // namespace deskhand::platform
