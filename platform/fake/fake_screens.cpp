#include "platform/fake/fake_screens.h"

#include <mutex>
#include <shared_mutex>

namespace deskhand::fake {

platform::DisplayId FakeScreens::mainDisplayId() {
  std::shared_lock lock(world_.mutex);
  if (world_.mainDisplay) return *world_.mainDisplay;
  return world_.displays.empty() ? 0 : world_.displays.front().id;
}

std::vector<platform::Screen> FakeScreens::screens() {
  std::shared_lock lock(world_.mutex);
  std::vector<platform::Screen> out;
  for (const auto& d : world_.displays) {
    if (!d.listed) continue;
    platform::Screen s;
    s.deviceDescription = d.deviceDescription
                              ? *d.deviceDescription
                              : Value::dict({{"NSScreenNumber", Value::numeric(static_cast<double>(d.id))}});
    s.localizedName = d.name;
    s.backingScaleFactor = d.scale;
    out.push_back(std::move(s));
  }
  return out;
}

platform::Rect FakeScreens::displayBounds(platform::DisplayId id) {
  std::shared_lock lock(world_.mutex);
  for (const auto& d : world_.displays)
    if (d.id == id) return d.frame;
  return {};
}

}  // namespace deskhand::fake
