#include "platform/wayland/connection_loop.h"

#include <poll.h>

#include <chrono>

namespace deskhand::wayland {

namespace {
constexpr auto kReconnectAfter = std::chrono::seconds(1);
}  // namespace

void keepConnected(int stop, const std::function<bool(WaylandDisplay&)>& serve,
                   const std::function<void()>& attempted) {
  auto stopped = [&](int waitMs) {
    pollfd p{stop, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
  };
  bool offered = true;
  while (!stopped(0)) {
    {
      WaylandDisplay display;
      if (display.connected()) offered = serve(display);
    }
    attempted();
    if (!offered) {
      stopped(-1);
      return;
    }
    if (stopped(static_cast<int>(std::chrono::milliseconds(kReconnectAfter).count()))) return;
  }
}

}  // namespace deskhand::wayland
