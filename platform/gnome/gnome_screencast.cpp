#include "platform/gnome/gnome_screencast.h"

#include <algorithm>

#include "platform/gnome/mutter_monitors.h"
#include "platform/gnome/screencast_session.h"
#include "platform/gnome/screencast_stream.h"

namespace deskhand::gnome {

namespace {

// Mutter answers in milliseconds and a stream's first frame comes in some
// 50; these are far beyond, for a loaded machine, yet short of a host's
// patience. The first bounds the monitor's lookup and the session's calls
// together, the second the wait for the first frame.
constexpr std::chrono::milliseconds kSessionWait{3000};
constexpr std::chrono::milliseconds kFirstFrameWait{3000};

}  // namespace

struct GnomeScreencast::Recording {
  // The output it was opened for.
  std::string name;
  double x = 0, y = 0;
  bool cursor = false;
  // The stream goes before the session that feeds it.
  std::unique_ptr<ScreencastSession> session;
  std::unique_ptr<ScreencastStream> stream;
  ~Recording() {
    stream.reset();
    session.reset();
  }
};

GnomeScreencast::GnomeScreencast(std::string sessionBusAddress, std::chrono::milliseconds idle)
    : address_(std::move(sessionBusAddress)), idle_(idle) {}

GnomeScreencast::~GnomeScreencast() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (closer_.joinable()) closer_.join();
  closeRecording();
}

bool GnomeScreencast::streaming() {
  std::lock_guard lock(mutex_);
  return recording_ != nullptr;
}

void GnomeScreencast::closeRecording() {
  recording_.reset();
  // The pictures' memory too: a helper left idle holds no frame's worth.
  memory_ = PictureMemory();
}

std::optional<std::string> GnomeScreencast::record(const wayland::Output& output, bool cursor) {
  if (!bus_ || sd_bus_is_open(bus_.get()) <= 0) {
    bus_.reset();
    if (address_.empty()) return "no session bus to reach GNOME's screencasts";
    // Calls sd-bus makes on its own (adding a signal's match) wait no
    // longer than the others.
    bus_ = openBus(address_, static_cast<std::uint64_t>(std::chrono::microseconds(kSessionWait).count()));
    if (!bus_) return "cannot reach the session bus for GNOME's screencasts";
  }
  const auto deadline = std::chrono::steady_clock::now() + kSessionWait;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
  };
  // An output's name is its connector where the compositor tells it
  // (wl_output 4); GNOME Shell 43's outputs come without, and are found
  // among Mutter's monitors by where they are.
  std::string connector = output.name;
  if (connector.empty()) {
    auto found = connectorAt(bus_.get(), output.frame.x, output.frame.y, left());
    if (!found.connector) return found.error;
    connector = *found.connector;
  }
  auto opened = ScreencastSession::open(bus_.get(), connector, cursor, left());
  if (!opened.session) return opened.error;
  auto stream = ScreencastStream::open(opened.session->node());
  if (!stream.stream) return stream.error;
  recording_ = std::make_unique<Recording>();
  recording_->name = output.name;
  recording_->x = output.frame.x;
  recording_->y = output.frame.y;
  recording_->cursor = cursor;
  recording_->session = std::move(opened.session);
  recording_->stream = std::move(stream.stream);
  if (!closer_.joinable()) closer_ = std::thread([this] { closeWhenIdle(); });
  return std::nullopt;
}

platform::Completion<platform::Image> GnomeScreencast::copy(const wayland::Output& output,
                                                            const platform::Rect* region, bool cursor) {
  std::unique_lock lock(mutex_);
  lastUse_ = std::chrono::steady_clock::now();
  if (recording_ && (recording_->name != output.name || recording_->x != output.frame.x ||
                     recording_->y != output.frame.y || recording_->cursor != cursor || recording_->session->ended() ||
                     recording_->stream->ended()))
    closeRecording();
  if (!recording_)
    if (auto why = record(output, cursor)) return {std::nullopt, *why};
  auto picture = recording_->stream->picture(output.frame, region, memory_, kFirstFrameWait);
  // A stream that failed a picture (ended, gave no frame, sent one this
  // helper cannot read) is not kept: the next picture asks for a new one.
  if (!picture.value) closeRecording();
  lastUse_ = std::chrono::steady_clock::now();
  lock.unlock();
  wake_.notify_all();
  return picture;
}

void GnomeScreencast::closeWhenIdle() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!recording_) {
      wake_.wait(lock);
      continue;
    }
    const auto due = lastUse_ + idle_;
    if (std::chrono::steady_clock::now() >= due) {
      closeRecording();
      continue;
    }
    wake_.wait_until(lock, due);
  }
}

}  // namespace deskhand::gnome
