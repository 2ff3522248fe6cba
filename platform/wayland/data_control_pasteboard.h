#pragma once
// The clipboard of a Wayland seat through the data-control protocol
// (wlroots' and KWin's), which lets a client without a surface read and set
// it. Owning the clipboard means sending its text to every client that
// pastes, so a thread with its own connection dispatches the compositor's
// events for as long as this process lives; reads and writes are made from
// the callers' threads on the same connection.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/wayland/connection_loop.h"

struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace deskhand::wayland {

class DataControlPasteboard final : public platform::Pasteboard {
 public:
  // Connects and starts the thread.
  DataControlPasteboard();
  ~DataControlPasteboard() override;
  DataControlPasteboard(const DataControlPasteboard&) = delete;
  DataControlPasteboard& operator=(const DataControlPasteboard&) = delete;

  // Whether the compositor offers a seat's clipboard to this helper.
  bool offered();

  platform::PasteboardString stringForType(std::string_view type) override;
  void clearContents() override;
  bool setString(const std::string& text, std::string_view type) override;

  // The compositor's events (from the listeners, on the thread).
  void onDataOffer(zwlr_data_control_offer_v1* offer);
  void onOfferType(zwlr_data_control_offer_v1* offer, const char* type);
  void onSelection(zwlr_data_control_offer_v1* offer);
  void onFinished();
  void onSend(zwlr_data_control_source_v1* source, const char* type, int fd);
  void onCancelled(zwlr_data_control_source_v1* source);
  void onSynced();

 private:
  struct Connection;
  // Serves one connection (false: the compositor offers no data control).
  bool serve(WaylandDisplay& display);
  void attempted();
  // Until the compositor has handled every request sent so far. Called
  // with `lock` held on mutex_; the thread answers.
  bool synced(std::unique_lock<std::mutex>& lock);
  void dropOffer(zwlr_data_control_offer_v1* offer);

  std::mutex mutex_;      // what follows
  std::condition_variable changed_;
  bool tried_ = false;  // the thread's first connection has been made or failed
  std::unique_ptr<Connection> connection_;  // null while there is none
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;  // announced, with their types
  zwlr_data_control_offer_v1* selection_ = nullptr;
  zwlr_data_control_source_v1* source_ = nullptr;  // this process's, while it owns the clipboard
  std::string owned_;                               // what it offers
  std::uint32_t syncsSent_ = 0, syncsDone_ = 0;
  ConnectionThread thread_;
};

}  // namespace deskhand::wayland
