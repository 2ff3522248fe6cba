#pragma once
// The pixels of KWin's outputs: its screenshot service on the session bus,
// which renders an output or an area of the screen and sends the raw pixels
// down a pipe.
//
// Not KWin's screencasts into PipeWire (zkde_screencast_unstable_v1), though
// a stream kept open would save the rendering: KWin 5.27 feeds an output's
// stream from the frames its backend reports painted, and its virtual backend
// reports none, so such a stream is created, linked and streaming yet never
// gives a frame; and where frames do come, they come only after a change is
// painted, so a picture right after a change would need a wait for the next
// one. The service renders what is committed at the moment of the call.
#include <mutex>

#include "platform/wayland/compositor_capture.h"

namespace deskhand::kwin {

class KwinScreenshot final : public wayland::OutputCopier {
 public:
  platform::Completion<platform::Image> copy(const wayland::Output& output, const platform::Rect* region,
                                             bool cursor) override;
  // Scaled while KWin is still writing the pixels.
  platform::Completion<platform::Image> copyAt(const wayland::Output& output, const platform::Rect* region, bool cursor,
                                               std::int64_t width, std::int64_t height) override;

 private:
  std::mutex mutex_;  // one capture at a time
};

}  // namespace deskhand::kwin
