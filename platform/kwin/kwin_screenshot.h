#pragma once
// The pixels of KWin's outputs: its screenshot service on the session bus,
// which renders an output or an area of the screen and writes the raw pixels
// to a descriptor it is given: a file in memory kept from one picture to the
// next (PictureFile), else a pipe. KWin writes either from a thread of its
// own once it has answered; through a pipe the two sides take turns a
// megabyte at a time (the picture is scaled meanwhile), into the file KWin
// writes in one go and the pixels are read where they lie.
//
// What KWin itself takes is most of the time: on its virtual backend with
// software OpenGL, 1920 x 1080 with a GTK window open, about 25 ms before it
// answers (the wait for its next frame, the output drawn, read back and
// flipped) and 3 to 7 ms more to write the 8 MB (file or pipe).
//
// Not KWin's screencasts into PipeWire (zkde_screencast_unstable_v1), though
// a stream kept open would save the rendering: KWin 5.27 feeds an output's
// stream from the frames its backend reports painted, and its virtual backend
// reports none, so such a stream is created, linked and streaming yet never
// gives a frame; and where frames do come, they come only after a change is
// painted, so a picture right after a change would need a wait for the next
// one. The service renders what is committed at the moment of the call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/kwin/picture_file.h"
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
  struct Wanted {
    const wayland::Output& output;
    const platform::Rect* region;
    bool cursor;
    std::int64_t width, height;  // 0: as KWin sends it
  };
  struct Shape {
    std::uint32_t width, height, stride;
    std::size_t size;
  };
  // Asks KWin for the picture, written to `fd`; what it will write.
  platform::Completion<Shape> call(const Wanted& wanted, int fd);
  // `written`: KWin wrote the whole picture into the file.
  platform::Completion<platform::Image> intoFile(const Wanted& wanted, bool& written);
  platform::Completion<platform::Image> throughPipe(const Wanted& wanted);

  std::mutex mutex_;  // one capture at a time
  std::unique_ptr<PictureFile> file_;
  bool filesRefused_ = false;  // a KWin that writes only to pipes
};

}  // namespace deskhand::kwin
