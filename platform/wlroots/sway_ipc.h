#pragma once
// sway's IPC (i3's protocol over a Unix socket): one request, one reply,
// each a small header and a JSON payload. Every wait is bounded: a
// compositor that stops answering makes requests fail, never hang.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace deskhand::wlroots {

namespace ipc {
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetWorkspaces = 1;
constexpr std::uint32_t kGetOutputs = 3;
constexpr std::uint32_t kGetTree = 4;
constexpr std::uint32_t kGetVersion = 7;
}  // namespace ipc

class SwayIpc {
 public:
  explicit SwayIpc(std::string socketPath) : path_(std::move(socketPath)) {}
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The reply's payload, or absent when the compositor cannot be reached,
  // does not answer within `timeout`, or answers something that is not a
  // reply to this request.
  std::optional<std::string> request(std::uint32_t type, std::string_view payload,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Whether the last request was answered (true before the first).
  bool alive() const;

 private:
  bool connectLocked();
  void closeLocked();
  // `sent` says whether the whole request went out.
  std::optional<std::string> exchangeLocked(std::uint32_t type, std::string_view payload,
                                            std::chrono::steady_clock::time_point deadline, bool& sent);

  const std::string path_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  bool alive_ = true;
};

// The header and payload of one message, as the protocol frames it.
std::string frameMessage(std::uint32_t type, std::string_view payload);

}  // namespace deskhand::wlroots
