#pragma once
// Screen capture: what can be captured, and one image of a window or a display.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace deskhand::platform {

struct CapturableWindow {
  WindowNumber id = 0;
  Rect frame;
  Pid pid = 0;
};

struct CapturableDisplay {
  DisplayId id = 0;
  Rect frame;
};

struct CapturableApplication {
  Pid pid = 0;
};

struct ShareableContent {
  std::vector<CapturableWindow> windows;
  std::vector<CapturableDisplay> displays;
  std::vector<CapturableApplication> applications;
};

// What to capture: one window alone, or one display without some applications' windows.
struct ContentFilter {
  enum class Kind : std::uint8_t { Window, Display };
  Kind kind = Kind::Display;
  CapturableWindow window;
  CapturableDisplay display;
  std::vector<CapturableApplication> excludedApplications;
};

struct CaptureConfiguration {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool showsCursor = false;
  bool capturesAudio = false;
};

// Pixels in memory order B, G, R, X (4 bytes a pixel), rows top to bottom.
struct Image {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bytesPerRow = 0;
  std::shared_ptr<const std::uint8_t> pixels;  // may share a backend's buffer
};

// A completion brings a value or an error description (a platform that brings
// neither is treated as an error by the core).
template <typename T>
struct Completion {
  std::optional<T> value;
  std::optional<std::string> error;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Whether this process may capture the screen; never prompts.
  virtual bool preflightAccess() = 0;
  // May show the platform's prompt; the answer is not used.
  virtual void requestAccess() = 0;
  // The callback runs once, on a thread of the platform's choosing.
  virtual void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                   std::function<void(Completion<ShareableContent>)> done) = 0;
  // Pixels per point of what the filter captures.
  virtual double pointPixelScale(const ContentFilter& filter) = 0;
  // The callback runs once, on a thread of the platform's choosing.
  virtual void captureImage(const ContentFilter& filter, const CaptureConfiguration& configuration,
                            std::function<void(Completion<Image>)> done) = 0;
};

}  // namespace deskhand::platform
