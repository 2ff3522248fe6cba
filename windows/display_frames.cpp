#include "windows/display_frames.h"

#include <cmath>

#include "vocabulary/json_params.h"
#include "windows/window_inventory.h"

namespace deskhand {

std::optional<platform::DisplayId> displayIdOf(const platform::Screen& screen) {
  const platform::Value* number = screen.deviceDescription.find("NSScreenNumber");
  if (number == nullptr || !number->isNumber() || !std::isfinite(number->number)) return std::nullopt;
  return static_cast<platform::DisplayId>(static_cast<std::uint64_t>(saturatingInt64(number->number)));
}

std::vector<platform::Rect> displayFrames(platform::Platform& platform) {
  auto& screens = platform.displays();
  std::vector<platform::Rect> frames;
  for (const auto& screen : screens.screens()) {
    auto id = displayIdOf(screen);
    if (!id) continue;
    platform::Rect frame = screens.displayBounds(*id);
    if (std::isfinite(frame.x) && std::isfinite(frame.y) && frame.width > 0 && frame.height > 0 &&
        std::isfinite(frame.width) && std::isfinite(frame.height))
      frames.push_back(frame);
  }
  return frames;
}

bool onADisplay(const std::vector<platform::Rect>& frames, platform::Point p) {
  if (frames.empty()) return true;
  for (const auto& frame : frames)
    if (rectContains(frame, p.x, p.y)) return true;
  return false;
}

}  // namespace deskhand
