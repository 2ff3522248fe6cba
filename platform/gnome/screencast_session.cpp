#include "platform/gnome/screencast_session.h"

#include <optional>

namespace deskhand::gnome {

namespace {

constexpr const char* kService = "org.gnome.Mutter.ScreenCast";
constexpr auto kStopWait = std::chrono::seconds(1);
// Mutter's cursor modes: left out, drawn into the frames.
constexpr std::uint32_t kCursorHidden = 0, kCursorEmbedded = 1;

struct ErrorFree {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorFree() { sd_bus_error_free(&error); }
};

std::uint64_t microseconds(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(d).count()));
}

// Sends a call made by `fill` (its arguments) and waits for the reply, or
// fails with why.
template <typename Fill>
std::optional<std::string> call(sd_bus* bus, const std::string& path, const char* interface, const char* member,
                                std::chrono::steady_clock::duration wait, MessagePtr& reply, Fill fill) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, kService, path.c_str(), interface, member) < 0)
    return "could not make the call";
  MessagePtr message(raw);
  if (fill(message.get()) < 0) return "could not make the call";
  ErrorFree error;
  raw = nullptr;
  const int r = sd_bus_call(bus, message.get(), microseconds(wait), &error.error, &raw);
  reply.reset(raw);
  if (r < 0) return error.error.message != nullptr ? error.error.message : "no answer";
  return std::nullopt;
}

int emptyOptions(sd_bus_message* m) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  return r < 0 ? r : sd_bus_message_close_container(m);
}

}  // namespace

ScreencastSession::Opened ScreencastSession::open(sd_bus* b, const std::string& connector, bool cursor,
                                                  std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto left = [&] { return deadline - std::chrono::steady_clock::now(); };
  std::unique_ptr<ScreencastSession> session;  // stopped again when it fails to start
  // Whatever came unasked since the last session (the bus's own greeting).
  while (sd_bus_process(b, nullptr) > 0) {
  }

  MessagePtr reply;
  if (auto why = call(b, "/org/gnome/Mutter/ScreenCast", kService, "CreateSession", left(), reply, emptyOptions))
    return {nullptr, "GNOME's screencasts are not there: " + *why};
  const char* sessionPath = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &sessionPath) < 0 || sessionPath == nullptr)
    return {nullptr, "GNOME's screencasts answered without a session"};
  session.reset(new ScreencastSession(b, sessionPath));
  // Mutter ends a session of its own accord too: its monitor gone, or the
  // person's "stop sharing" in the top bar. The stream may then stay linked
  // with its last frame, which no longer is what the screen shows.
  sd_bus_slot* closedSlot = nullptr;
  if (sd_bus_match_signal(
          b, &closedSlot, kService, session->path_.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Closed",
          [](sd_bus_message*, void* userdata, sd_bus_error*) {
            static_cast<ScreencastSession*>(userdata)->closed_ = true;
            return 0;
          },
          session.get()) < 0)
    return {nullptr, "could not listen to GNOME's screencast session"};
  session->closedSlot_.reset(closedSlot);

  const std::uint32_t mode = cursor ? kCursorEmbedded : kCursorHidden;
  if (auto why = call(b, session->path_, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", left(), reply,
                      [&](sd_bus_message* m) {
                        int r = sd_bus_message_append(m, "s", connector.c_str());
                        if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 1, "cursor-mode", "u", mode);
                        return r;
                      }))
    return {nullptr, "GNOME records no monitor " + connector + ": " + *why};
  const char* streamPath = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &streamPath) < 0 || streamPath == nullptr)
    return {nullptr, "GNOME's screencasts answered without a stream"};

  // The node is told in a signal once the session starts.
  struct Heard {
    std::uint32_t node = 0;
    bool told = false;
  } heard;
  sd_bus_slot* rawSlot = nullptr;
  if (sd_bus_match_signal(
          b, &rawSlot, kService, streamPath, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
          [](sd_bus_message* m, void* userdata, sd_bus_error*) {
            auto* h = static_cast<Heard*>(userdata);
            std::uint32_t node = 0;
            if (sd_bus_message_read(m, "u", &node) >= 0) {
              h->node = node;
              h->told = true;
            }
            return 0;
          },
          &heard) < 0)
    return {nullptr, "could not listen to GNOME's screencast stream"};
  SlotPtr slot(rawSlot);
  if (auto why = call(b, session->path_, "org.gnome.Mutter.ScreenCast.Session", "Start", left(), reply,
                      [](sd_bus_message*) { return 0; }))
    return {nullptr, "GNOME's screencast did not start: " + *why};
  while (!heard.told) {
    const int r = sd_bus_process(b, nullptr);
    if (r < 0) return {nullptr, "lost the session bus while GNOME's screencast started"};
    if (r > 0) continue;
    if (left() <= std::chrono::steady_clock::duration::zero())
      return {nullptr, "GNOME's screencast gave no stream in time"};
    if (sd_bus_wait(b, microseconds(left())) < 0)
      return {nullptr, "lost the session bus while GNOME's screencast started"};
  }
  session->node_ = heard.node;
  return {std::move(session), {}};
}

bool ScreencastSession::ended() {
  // What came since (a Closed signal), without waiting.
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
  return closed_ || sd_bus_is_open(bus_) <= 0;
}

ScreencastSession::~ScreencastSession() {
  closedSlot_.reset();
  if (closed_ || sd_bus_is_open(bus_) <= 0) return;  // Mutter ended it, or it went with the connection
  MessagePtr reply;
  (void)call(bus_, path_, "org.gnome.Mutter.ScreenCast.Session", "Stop", kStopWait, reply,
             [](sd_bus_message*) { return 0; });
}

}  // namespace deskhand::gnome
