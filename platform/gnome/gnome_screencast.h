#pragma once
// The pixels of GNOME's monitors: a screencast of the monitor from Mutter
// (org.gnome.Mutter.ScreenCast, open to any client of the session bus)
// read from PipeWire, kept open while pictures keep being asked for and
// closed once none has been for a few seconds. A picture is a copy of the
// newest frame, or of the part of it a region covers; the first one after a
// pause waits for the stream to start (some 50 ms).
//
// Mutter sends a frame whenever it paints the monitor, so the newest frame
// is what the monitor shows, unless the compositor painted in the last
// moment (the frame then follows within one refresh). Not the Shell's own
// screenshot call: it writes a PNG, some 300-500 ms a picture.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gnome/frame_layout.h"
#include "platform/gnome/screencast_bus.h"
#include "platform/wayland/compositor_capture.h"

namespace deskhand::gnome {

class ScreencastSession;
class ScreencastStream;

class GnomeScreencast final : public wayland::OutputCopier {
 public:
  static constexpr std::chrono::milliseconds kIdle{5000};

  // `sessionBusAddress`: the address of the session bus Mutter serves
  // (DBUS_SESSION_BUS_ADDRESS's, or the login's bus); `idle`: how long a
  // stream stays open without a picture asked of it. The monitor is the
  // output's name, its connector ("Meta-0", "DP-1"), or, for an output
  // without one, Mutter's monitor at the output's place in the layout.
  explicit GnomeScreencast(std::string sessionBusAddress, std::chrono::milliseconds idle = kIdle);
  ~GnomeScreencast() override;
  GnomeScreencast(const GnomeScreencast&) = delete;
  GnomeScreencast& operator=(const GnomeScreencast&) = delete;

  platform::Completion<platform::Image> copy(const wayland::Output& output, const platform::Rect* region,
                                             bool cursor) override;
  // Whether a stream is open now (for tests of its closing).
  bool streaming();

 private:
  struct Recording;
  // Under mutex_.
  std::optional<std::string> record(const wayland::Output& output, bool cursor);
  void closeRecording();
  void closeWhenIdle();

  const std::string address_;
  const std::chrono::milliseconds idle_;
  std::mutex mutex_;  // one picture at a time; guards all below
  std::condition_variable wake_;
  BusPtr bus_;
  std::unique_ptr<Recording> recording_;
  PictureMemory memory_;
  std::chrono::steady_clock::time_point lastUse_{};
  bool stopping_ = false;
  std::thread closer_;  // started with the first stream
};

}  // namespace deskhand::gnome
