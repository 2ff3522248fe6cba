#pragma once
// One session of Mutter's screencasts (org.gnome.Mutter.ScreenCast on the
// session bus) recording one monitor into a PipeWire stream: created,
// started, and stopped when this goes. Mutter also ends a session whose
// creator leaves the bus, so none outlives this process.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gnome/screencast_bus.h"

namespace deskhand::gnome {

class ScreencastSession {
 public:
  struct Opened;
  // A session recording the monitor on `connector` ("Meta-0", "DP-1"), the
  // pointer drawn in or not; its stream's node is there once this returns.
  // Every call and the wait for the node are bounded by `wait`.
  static Opened open(sd_bus* bus, const std::string& connector, bool cursor,
                     std::chrono::milliseconds wait);
  ~ScreencastSession();
  ScreencastSession(const ScreencastSession&) = delete;
  ScreencastSession& operator=(const ScreencastSession&) = delete;

  // The PipeWire node Mutter feeds the monitor's frames into.
  std::uint32_t node() const { return node_; }
  // Mutter has ended the session (or the bus is gone): its stream's frames
  // are no longer the monitor's.
  bool ended();

 private:
  ScreencastSession(sd_bus* bus, std::string path) : bus_(bus), path_(std::move(path)) {}

  sd_bus* bus_;  // the caller's, outliving this
  std::string path_;  // the session's object
  std::uint32_t node_ = 0;
  SlotPtr closedSlot_;
  bool closed_ = false;
};

struct ScreencastSession::Opened {
  std::unique_ptr<ScreencastSession> session;
  std::string error;  // why there is none
};

}  // namespace deskhand::gnome
