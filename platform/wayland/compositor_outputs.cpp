#include "platform/wayland/compositor_outputs.h"

#include <algorithm>

namespace deskhand::wayland {

std::optional<platform::Rect> layoutOf(const std::vector<Output>& outputs) {
  std::optional<platform::Rect> box;
  for (const Output& o : outputs) {
    if (!box) {
      box = o.frame;
      continue;
    }
    const double right = std::max(box->x + box->width, o.frame.x + o.frame.width);
    const double bottom = std::max(box->y + box->height, o.frame.y + o.frame.height);
    box->x = std::min(box->x, o.frame.x);
    box->y = std::min(box->y, o.frame.y);
    box->width = right - box->x;
    box->height = bottom - box->y;
  }
  return box;
}

platform::DisplayId OutputScreens::mainDisplayId() {
  auto all = outputs_();
  return all.empty() ? 0 : all.front().id;
}

std::vector<platform::Screen> OutputScreens::screens() {
  std::vector<platform::Screen> out;
  for (const Output& o : outputs_()) {
    platform::Screen s;
    s.deviceDescription = platform::Value::dict({{"NSScreenNumber", platform::Value::numeric(o.id)}});
    s.localizedName = o.name;
    s.backingScaleFactor = o.scale;
    out.push_back(std::move(s));
  }
  return out;
}

platform::Rect OutputScreens::displayBounds(platform::DisplayId id) {
  for (const Output& o : outputs_())
    if (o.id == id) return o.frame;
  return {};
}

}  // namespace deskhand::wayland
