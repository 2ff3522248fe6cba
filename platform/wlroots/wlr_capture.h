#pragma once
// Screen capture on a wlroots compositor: its screen-copy protocol into
// shared memory, for a whole output or the part of it a window covers.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screen_capture.h"
#include "platform/wlroots/sway_windows.h"
#include "platform/wayland/wayland_display.h"

struct wl_buffer;

namespace deskhand::wlroots {

class WlrCapture final : public platform::ScreenCapture {
 public:
  WlrCapture(SwayTree& tree, SwayWindows& windows) : tree_(tree), windows_(windows) {}
  ~WlrCapture() override;
  WlrCapture(const WlrCapture&) = delete;
  WlrCapture& operator=(const WlrCapture&) = delete;
  // The compositor guards nothing from its own clients.
  bool preflightAccess() override { return true; }
  void requestAccess() override {}
  // Answered at once, on the calling thread.
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(platform::Completion<platform::ShareableContent>)> done) override;
  double pointPixelScale(const platform::ContentFilter& filter) override;
  void captureImage(const platform::ContentFilter& filter, const platform::CaptureConfiguration& configuration,
                    std::function<void(platform::Completion<platform::Image>)> done) override;

 private:
  platform::Completion<platform::Image> capture(const platform::ContentFilter& filter,
                                                const platform::CaptureConfiguration& configuration);
  // The output's pixels, or of a region of it in its logical coordinates.
  platform::Completion<platform::Image> copy(const std::string& outputName, const platform::Rect* region,
                                             bool cursor);
  std::optional<Output> outputAt(const platform::Rect& area);

  // Drops the buffer kept for the next capture (before its connection goes).
  void dropBuffer();

  SwayTree& tree_;
  SwayWindows& windows_;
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
