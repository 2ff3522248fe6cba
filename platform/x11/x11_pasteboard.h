#pragma once
// The CLIPBOARD selection. Owning it means answering every program that asks
// for its contents, so a thread with its own connection and a hidden window
// serves those requests, handing large texts over in pieces (INCR), and
// carries out this process's reads.
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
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

  platform::PasteboardString stringForType(std::string_view type) override;
  void clearContents() override;
  bool setString(const std::string& text, std::string_view type) override;

 private:
  using Clock = std::chrono::steady_clock;
  // One conversion of the selection, shared by every read that asked while
  // it ran. It has a window of its own, so what an owner sends late for a
  // read given up on never reaches a later one.
  struct Read {
    xcb_window_t window = 0;
    xcb_atom_t target = 0;
    bool incremental = false, done = false;
    std::string bytes;
    std::optional<std::string> text;
    std::string failure;
    Clock::time_point started, heard;
  };
  // A text being handed over in pieces to one requestor.
  struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0, type = 0;
    std::shared_ptr<const std::string> bytes;
    std::size_t sent = 0;
    bool finished = false;  // the last, empty piece is out
    Clock::time_point heard;
  };

  void serve();
  void answer(const xcb_selection_request_event_t& request);
  void received(const xcb_selection_notify_event_t& notify);
  void propertyChanged(const xcb_property_notify_event_t& notify);
  void startRead(Read& read, xcb_atom_t target);
  // With mutex_ held: ends the read, failed when `failure` is set.
  void finish(Read& read, std::string failure);
  void sendPiece(Transfer& transfer);
  void forget(xcb_window_t requestor);

  std::unique_ptr<Connection> x_;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, targets_ = 0, utf8_ = 0, text_ = 0, incr_ = 0, property_ = 0, stop_ = 0;
  std::size_t largest_ = 0;  // the most one property change may carry

  std::mutex mutex_;  // what follows
  std::condition_variable changed_;
  std::shared_ptr<const std::string> owned_;  // what this process offers while it owns the selection
  // Counts the writes: a clear heard for an ownership given up before the
  // latest write does not take that write's text.
  std::uint64_t writes_ = 0;
  std::shared_ptr<Read> read_;                // the read in progress
  std::deque<Transfer> transfers_;            // the serving thread's alone
  std::thread thread_;
};

}  // namespace deskhand::x11
