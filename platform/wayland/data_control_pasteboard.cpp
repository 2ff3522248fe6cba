#include "platform/wayland/data_control_pasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/wayland/connection_loop.h"

namespace deskhand::wayland {

namespace {

constexpr auto kStartWait = std::chrono::seconds(2);
constexpr auto kAnswerWait = std::chrono::seconds(2);

// The types of plain text, best first: UTF-8 by name, then those that are
// UTF-8 by custom; Latin-1 last.
constexpr const char* kUtf8Types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT"};
constexpr const char* kLatin1Type = "STRING";

std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

bool waitReadable(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

const zwlr_data_control_offer_v1_listener kOfferListener = {
    [](void* data, zwlr_data_control_offer_v1* offer, const char* type) {
      static_cast<DataControlPasteboard*>(data)->onOfferType(offer, type);
    }};

const zwlr_data_control_device_v1_listener kDeviceListener = {
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
      static_cast<DataControlPasteboard*>(data)->onDataOffer(offer);
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
      static_cast<DataControlPasteboard*>(data)->onSelection(offer);
    },
    [](void* data, zwlr_data_control_device_v1*) { static_cast<DataControlPasteboard*>(data)->onFinished(); },
    // The primary selection is never asked for (version 1).
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}};

const zwlr_data_control_source_v1_listener kSourceListener = {
    [](void* data, zwlr_data_control_source_v1* source, const char* type, int fd) {
      static_cast<DataControlPasteboard*>(data)->onSend(source, type, fd);
    },
    [](void* data, zwlr_data_control_source_v1* source) {
      static_cast<DataControlPasteboard*>(data)->onCancelled(source);
    }};

const wl_callback_listener kSyncListener = {[](void* data, wl_callback* callback, std::uint32_t) {
  wl_callback_destroy(callback);
  static_cast<DataControlPasteboard*>(data)->onSynced();
}};

}  // namespace

struct DataControlPasteboard::Connection {
  wl_display* display = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
};

DataControlPasteboard::DataControlPasteboard() {
  thread_.start([this](WaylandDisplay& d) { return serve(d); }, [this] { attempted(); });
}

DataControlPasteboard::~DataControlPasteboard() = default;

void DataControlPasteboard::attempted() {
  {
    std::lock_guard lock(mutex_);
    tried_ = true;
  }
  changed_.notify_all();
}

bool DataControlPasteboard::serve(WaylandDisplay& display) {
  auto* manager = display.global<zwlr_data_control_manager_v1>(zwlr_data_control_manager_v1_interface, 1);
  if (display.seat() == nullptr || manager == nullptr) return false;
  auto* device = zwlr_data_control_manager_v1_get_data_device(manager, display.seat());
  zwlr_data_control_device_v1_add_listener(device, &kDeviceListener, this);
  {
    std::lock_guard lock(mutex_);
    connection_ = std::make_unique<Connection>(Connection{display.display(), device, manager});
  }
  // The clipboard as it is now comes first.
  display.roundTrip(std::chrono::steady_clock::now() + kStartWait);
  attempted();
  // Until the connection fails or the helper stops.
  display.dispatchUntil([] { return false; }, std::chrono::steady_clock::time_point::max(), thread_.stop());
  std::lock_guard lock(mutex_);
  // Whoever waits for an answer on this connection gets none.
  syncsDone_ = syncsSent_;
  changed_.notify_all();
  for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
  offers_.clear();
  selection_ = nullptr;
  if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
  source_ = nullptr;
  owned_.clear();
  zwlr_data_control_device_v1_destroy(device);
  connection_.reset();
  return true;
}

bool DataControlPasteboard::offered() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kStartWait, [&] { return tried_; });
  return connection_ != nullptr;
}

void DataControlPasteboard::onDataOffer(zwlr_data_control_offer_v1* offer) {
  std::lock_guard lock(mutex_);
  offers_[offer];
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, this);
}

void DataControlPasteboard::onOfferType(zwlr_data_control_offer_v1* offer, const char* type) {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(offer);
  // A program may announce any number of types; text needs only a few.
  if (it != offers_.end() && it->second.size() < 64) it->second.emplace_back(type);
}

void DataControlPasteboard::dropOffer(zwlr_data_control_offer_v1* offer) {
  if (offer == nullptr) return;
  offers_.erase(offer);
  zwlr_data_control_offer_v1_destroy(offer);
}

void DataControlPasteboard::onSelection(zwlr_data_control_offer_v1* offer) {
  std::lock_guard lock(mutex_);
  if (selection_ != offer) dropOffer(selection_);
  selection_ = offer;
  // Offers announced and not made the selection are of no use.
  for (auto it = offers_.begin(); it != offers_.end();) {
    if (it->first != offer) {
      zwlr_data_control_offer_v1_destroy(it->first);
      it = offers_.erase(it);
    } else {
      ++it;
    }
  }
  changed_.notify_all();
}

void DataControlPasteboard::onFinished() {
  // The seat is gone: so is its clipboard, until a new connection.
  std::lock_guard lock(mutex_);
  dropOffer(selection_);
  selection_ = nullptr;
}

void DataControlPasteboard::onSend(zwlr_data_control_source_v1* source, const char*, int fd) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (source == source_) text = owned_;
  }
  // Written whole or until the reader stops reading for a while: this
  // thread serves everyone else too.
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (std::size_t at = 0; at < text.size();) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitReadable(fd, POLLOUT, deadline)) break;
    } else {
      break;
    }
  }
  ::close(fd);
}

void DataControlPasteboard::onCancelled(zwlr_data_control_source_v1* source) {
  std::lock_guard lock(mutex_);
  if (source == source_) {
    source_ = nullptr;
    owned_.clear();
  }
  zwlr_data_control_source_v1_destroy(source);
  changed_.notify_all();
}

void DataControlPasteboard::onSynced() {
  std::lock_guard lock(mutex_);
  ++syncsDone_;
  changed_.notify_all();
}

bool DataControlPasteboard::synced(std::unique_lock<std::mutex>& lock) {
  wl_callback* callback = wl_display_sync(connection_->display);
  wl_callback_add_listener(callback, &kSyncListener, this);
  const std::uint32_t mine = ++syncsSent_;
  if (wl_display_flush(connection_->display) < 0 && errno != EAGAIN) return false;
  // Callbacks are answered in order.
  return changed_.wait_for(lock, kAnswerWait, [&] { return syncsDone_ >= mine; });
}

platform::PasteboardString DataControlPasteboard::stringForType(std::string_view type) {
  if (type != platform::kPasteboardTypeString) return {};
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kStartWait, [&] { return tried_; });
  if (!connection_) return {};
  if (source_ != nullptr) return {owned_, {}};
  if (selection_ == nullptr) return {};
  const auto& types = offers_[selection_];
  const char* chosen = nullptr;
  for (const char* t : kUtf8Types)
    if (chosen == nullptr && std::find(types.begin(), types.end(), t) != types.end()) chosen = t;
  if (chosen == nullptr && std::find(types.begin(), types.end(), kLatin1Type) != types.end()) chosen = kLatin1Type;
  if (chosen == nullptr) return {};  // no text on it
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {std::nullopt, "the clipboard could not be read (no pipe)"};
  zwlr_data_control_offer_v1_receive(selection_, chosen, fds[1]);
  wl_display_flush(connection_->display);
  ::close(fds[1]);
  lock.unlock();

  // The owner writes and closes its end; one that pauses too long, or takes
  // too long in all, is given up on.
  std::string bytes;
  const auto whole = std::chrono::steady_clock::now() + platform::kPasteboardReadWait;
  std::string failure;
  char chunk[65536];
  for (;;) {
    auto deadline = std::min(whole, std::chrono::steady_clock::now() + platform::kPasteboardAnswerWait);
    if (!waitReadable(fds[0], POLLIN, deadline)) {
      failure = bytes.empty() ? "the clipboard's owner did not answer within 1 s"
                : std::chrono::steady_clock::now() >= whole
                    ? "the clipboard's owner did not hand over its text within 5 s (" + std::to_string(bytes.size()) +
                          " bytes came)"
                    : "the clipboard's owner stopped after " + std::to_string(bytes.size()) + " bytes of its text";
      break;
    }
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      failure = "the clipboard's owner broke off its text after " + std::to_string(bytes.size()) + " bytes";
      break;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > platform::kPasteboardMaxText) {
      failure = "the clipboard's text is larger than 64 MiB, the most a read takes";
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (!failure.empty()) return {std::nullopt, failure};
  return {std::strcmp(chosen, kLatin1Type) == 0 ? latin1ToUtf8(bytes) : std::move(bytes), {}};
}

void DataControlPasteboard::clearContents() {
  std::unique_lock lock(mutex_);
  if (!connection_ || source_ == nullptr) return;
  zwlr_data_control_device_v1_set_selection(connection_->device, nullptr);
  zwlr_data_control_source_v1_destroy(source_);
  source_ = nullptr;
  owned_.clear();
  wl_display_flush(connection_->display);
}

bool DataControlPasteboard::setString(const std::string& text, std::string_view type) {
  if (type != platform::kPasteboardTypeString) return false;
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kStartWait, [&] { return tried_; });
  if (!connection_) return false;
  auto* source = zwlr_data_control_manager_v1_create_data_source(connection_->manager);
  zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
  for (const char* t : kUtf8Types) zwlr_data_control_source_v1_offer(source, t);
  zwlr_data_control_device_v1_set_selection(connection_->device, source);
  if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
  source_ = source;
  owned_ = text;
  // Taken when the compositor has handled it and not cancelled it since.
  return synced(lock) && source_ == source;
}

}  // namespace deskhand::wayland
