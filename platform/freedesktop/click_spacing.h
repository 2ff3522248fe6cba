#pragma once
// Neither X11 nor Wayland carries a click count: toolkits count presses that
// follow each other within their multi-click time (xterm 250 ms, GTK and Qt
// 400 ms by default). A press that starts a new click therefore waits until
// no toolkit can take it for the next click of the previous press.
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/events.h"

namespace deskhand::freedesktop {

class ClickSpacing {
 public:
  static constexpr auto kMultiClickTime = std::chrono::milliseconds(450);

  // Called before a button goes down. Not thread-safe: the caller posts one
  // gesture at a time.
  void beforePress(const platform::Event& event) {
    if (firstClick(event)) {
      auto free = lastPress_ + kMultiClickTime;
      if (auto now = std::chrono::steady_clock::now(); now < free) std::this_thread::sleep_for(free - now);
    }
    lastPress_ = std::chrono::steady_clock::now();
  }
  // Whether `beforePress` would wait for that press now.
  bool wouldWait(const platform::Event& event) const {
    return firstClick(event) && std::chrono::steady_clock::now() < lastPress_ + kMultiClickTime;
  }

 private:
  static bool firstClick(const platform::Event& event) {
    auto state = event.integerFields.find(platform::cg::kFieldMouseClickState);
    return state == event.integerFields.end() || state->second <= 1;
  }

  std::chrono::steady_clock::time_point lastPress_{};
};

}  // namespace deskhand::freedesktop
