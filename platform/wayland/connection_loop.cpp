#include "platform/wayland/connection_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

ConnectionThread::ConnectionThread() : stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConnectionThread::~ConnectionThread() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (stop_ >= 0) ::close(stop_);
}

void ConnectionThread::start(std::function<bool(WaylandDisplay&)> serve, std::function<void()> attempted) {
  if (stop_ < 0 || thread_.joinable()) return;
  thread_ = std::thread([this, serve = std::move(serve), attempted = std::move(attempted)] {
    keepConnected(stop_, serve, attempted);
  });
}

}  // namespace deskhand::wayland
