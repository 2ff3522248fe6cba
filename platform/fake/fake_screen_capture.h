#pragma once
// Captures of deterministic pixels, completed on the fake's own thread.
#include "platform/fake/fake_world.h"
#include "platform/screen_capture.h"

namespace deskhand::fake {

class FakeScreenCapture final : public platform::ScreenCapture {
 public:
  explicit FakeScreenCapture(FakeWorld& world) : world_(world) {}

  bool preflightAccess() override;
  void requestAccess() override;
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(platform::Completion<platform::ShareableContent>)> done) override;
  double pointPixelScale(const platform::ContentFilter& filter) override;
  void captureImage(const platform::ContentFilter& filter, const platform::CaptureConfiguration& configuration,
                    std::function<void(platform::Completion<platform::Image>)> done) override;

 private:
  // The colour a capture shows at a global point: red and green are the point's
  // coordinates modulo 256, blue marks what is there (0: no window). With the
  // world's mutex held.
  struct Pixel {
    std::uint8_t r, g, b;
  };
  Pixel pixelAt(const platform::ContentFilter& filter, double x, double y);
  FakeWorld& world_;
};

}  // namespace deskhand::fake
