#include "platform/freedesktop/top_levels.h"

namespace deskhand::freedesktop {

int TopLevel::layer() const {
  switch (kind) {
    case Kind::Desktop: return -2147483623;  // below everything
    case Kind::Dock: return 20;
    case Kind::Notification: return 23;
    case Kind::Tooltip: return 25;
    case Kind::Menu: return 101;
    default: return above ? 3 : 0;
  }
}

const TopLevel* DesktopState::find(std::uint32_t id) const {
  for (const auto& w : windows)
    if (w.id == id) return &w;
  return nullptr;
}

}  // namespace deskhand::freedesktop
