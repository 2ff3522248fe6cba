#pragma once
// The frames of one PipeWire node, read with libpipewire on a thread of its
// own: the newest frame the compositor sent is held (its buffer kept out of
// the stream, the others handed back at once) until a newer one comes, and
// a picture is a copy of it or of a part of it. Nothing is copied between
// pictures, however many frames come.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gnome/frame_layout.h"

namespace deskhand::gnome {

class ScreencastStream {
 public:
  struct Opened;
  // Connects to the node on the session's PipeWire (the default remote).
  static Opened open(std::uint32_t node);
  ~ScreencastStream();
  ScreencastStream(const ScreencastStream&) = delete;
  ScreencastStream& operator=(const ScreencastStream&) = delete;

  // The newest frame's pixels under a region of the output (logical
  // coordinates, `output` its frame) or all of them, waiting up to `wait`
  // for a first frame.
  platform::Completion<platform::Image> picture(const platform::Rect& output, const platform::Rect* region,
                                                PictureMemory& memory, std::chrono::milliseconds wait);
  // The stream has ended or failed: no frame will come any more.
  bool ended();

  struct State;  // what the stream's thread and the callers share

 private:
  ScreencastStream();
  std::unique_ptr<State> state_;
};

struct ScreencastStream::Opened {
  std::unique_ptr<ScreencastStream> stream;
  std::string error;  // why there is none
};

}  // namespace deskhand::gnome
