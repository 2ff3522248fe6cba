#pragma once
// Screen capture on a wlroots compositor: its screen-copy protocol into
// shared memory, for a whole output or the part of it a window covers.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screen_capture.h"
#include "platform/wlroots/sway_windows.h"
#include "platform/wlroots/wayland_display.h"

namespace deskhand::wlroots {

class WlrCapture final : public platform::ScreenCapture {
 public:
  WlrCapture(SwayTree& tree, SwayWindows& windows) : tree_(tree), windows_(windows) {}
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

  SwayTree& tree_;
  SwayWindows& windows_;
  std::mutex mutex_;  // one capture at a time on the one connection
  std::unique_ptr<WaylandDisplay> display_;
};

}  // namespace deskhand::wlroots
