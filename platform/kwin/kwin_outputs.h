#pragma once
// KWin's outputs as the Wayland outputs tell of themselves: place, current
// mode and scale, on one connection kept for the purpose (KWin checks each
// new connection's program, which takes a while for a large one) and read
// afresh at most once in a short while.
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wayland/compositor_outputs.h"
#include "platform/wayland/wayland_display.h"

namespace deskhand::kwin {

class KwinOutputs {
 public:
  std::vector<wayland::Output> current();

 private:
  std::mutex mutex_;
  std::unique_ptr<wayland::WaylandDisplay> display_;
  std::vector<wayland::Output> outputs_;
  std::chrono::steady_clock::time_point readAt_{};
};

}  // namespace deskhand::kwin
