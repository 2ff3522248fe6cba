#pragma once
// The pixels of KWin's outputs: its screenshot service on the session bus,
// which renders an output or an area of the screen and sends the raw pixels
// down a pipe.
#include <mutex>

#include "platform/wayland/compositor_capture.h"

namespace deskhand::kwin {

class KwinScreenshot final : public wayland::OutputCopier {
 public:
  platform::Completion<platform::Image> copy(const wayland::Output& output, const platform::Rect* region,
                                             bool cursor) override;

 private:
  std::mutex mutex_;  // one capture at a time
};

}  // namespace deskhand::kwin
