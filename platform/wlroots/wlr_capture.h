#pragma once
// The pixels of a wlroots compositor's outputs: its screen-copy protocol
// into shared memory, for a whole output or a region of it.
#include <memory>
#include <mutex>
#include <string>

#include "platform/wayland/compositor_capture.h"
#include "platform/wayland/wayland_display.h"

struct wl_buffer;

namespace deskhand::wlroots {

class WlrCapture final : public wayland::OutputCopier {
 public:
  WlrCapture() = default;
  ~WlrCapture() override;
  WlrCapture(const WlrCapture&) = delete;
  WlrCapture& operator=(const WlrCapture&) = delete;
  platform::Completion<platform::Image> copy(const wayland::Output& output, const platform::Rect* region,
                                             bool cursor) override;

 private:
  // Drops the buffer kept for the next capture (before its connection goes).
  void dropBuffer();

  std::mutex mutex_;  // one capture at a time on the one connection
  std::unique_ptr<wayland::WaylandDisplay> display_;
  // The last capture's memory and the compositor's buffer over it, reused
  // while no picture made of it is held: a fresh one costs both sides a
  // page fault for every page.
  struct Buffer;
  std::shared_ptr<Buffer> kept_;
  wl_buffer* keptBuffer_ = nullptr;
};

}  // namespace deskhand::wlroots
