#pragma once
// The CLIPBOARD selection. Owning it means answering every program that asks
// for its contents, so a thread with its own connection and a hidden window
// serves those requests, and carries out this process's reads.
#include <xcb/xcb.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/pasteboard.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

class X11Pasteboard final : public platform::Pasteboard {
 public:
  // Opens its own connection to the display; without one every read is absent
  // and every write fails.
  explicit X11Pasteboard(const char* display);
  ~X11Pasteboard() override;

  std::optional<std::string> stringForType(std::string_view type) override;
  void clearContents() override;
  bool setString(const std::string& text, std::string_view type) override;

 private:
  void serve();
  void answer(const xcb_selection_request_event_t& request);
  void received(const xcb_selection_notify_event_t& notify);
  void propertyChanged(const xcb_property_notify_event_t& notify);
  std::optional<std::string> convert(xcb_atom_t target);

  std::unique_ptr<Connection> x_;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, targets_ = 0, utf8_ = 0, text_ = 0, incr_ = 0, property_ = 0, stop_ = 0;

  std::mutex readMutex_;  // one read at a time
  std::mutex mutex_;      // what follows
  std::condition_variable changed_;
  std::optional<std::string> owned_;  // what this process offers while it owns the selection
  // The read in progress.
  bool reading_ = false, readDone_ = false, incremental_ = false;
  std::optional<std::string> readResult_;
  std::thread thread_;
};

}  // namespace deskhand::x11
