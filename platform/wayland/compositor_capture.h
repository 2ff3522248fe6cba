#pragma once
// Screen capture through a compositor that copies what its outputs show:
// a display whole, a window as the part of its output it covers (so only
// while nothing else covers it). Each compositor family brings its own way
// of copying pixels.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/freedesktop/top_levels.h"
#include "platform/screen_capture.h"
#include "platform/wayland/compositor_outputs.h"

namespace deskhand::wayland {

class OutputCopier {
 public:
  virtual ~OutputCopier() = default;
  // The output's pixels (B, G, R, X in memory), or those of a region of it
  // in its logical coordinates, at the output's scale.
  virtual platform::Completion<platform::Image> copy(const Output& output, const platform::Rect* region,
                                                     bool cursor) = 0;
  // The same, wanted at `width` x `height` pixels: a copier that can scale
  // the pixels while they arrive hands them over at that size; any other
  // size that comes is scaled by the caller.
  virtual platform::Completion<platform::Image> copyAt(const Output& output, const platform::Rect* region, bool cursor,
                                                       std::int64_t, std::int64_t) {
    return copy(output, region, cursor);
  }
};

class CompositorCapture final : public platform::ScreenCapture {
 public:
  CompositorCapture(freedesktop::TopLevels& windows, std::function<std::vector<Output>()> outputs,
                    OutputCopier& copier)
      : windows_(windows), outputs_(std::move(outputs)), copier_(copier) {}
  // What the compositor offers any client (or the person granted) is
  // checked when copying.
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
  platform::Completion<platform::Image> copyOf(const Output& output, const platform::Rect* region,
                                               const platform::CaptureConfiguration& configuration);
  std::optional<Output> outputAt(const platform::Rect& area);

  freedesktop::TopLevels& windows_;
  std::function<std::vector<Output>()> outputs_;
  OutputCopier& copier_;
};

}  // namespace deskhand::wayland
