#pragma once
// A compositor's outputs as the Wayland outputs tell of themselves: place,
// current mode and scale (KWin's and GNOME's), on one connection kept for
// the purpose (KWin checks each new connection's program, which takes a
// while for a large one) and read afresh at most once in a short while.
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wayland/compositor_outputs.h"
#include "platform/wayland/wayland_display.h"

namespace deskhand::wayland {

class AnnouncedOutputs {
 public:
  std::vector<Output> current();

 private:
  std::mutex mutex_;
  std::unique_ptr<WaylandDisplay> display_;
  std::vector<Output> outputs_;
  std::chrono::steady_clock::time_point readAt_{};
};

}  // namespace deskhand::wayland
