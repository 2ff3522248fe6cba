#include "platform/wlroots/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace deskhand::wlroots {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof kMagic + 8;
// A tree of thousands of windows is a few megabytes; anything far larger is
// not a reply.
constexpr std::uint32_t kMaxPayload = 64u << 20;

int remainingMillis(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits for the socket to be ready for `events` until the deadline.
bool ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remainingMillis(deadline));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0 && (p.revents & POLLNVAL) == 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool sendAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!ready(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool readAll(int fd, char* into, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, into, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string frameMessage(std::uint32_t type, std::string_view payload) {
  std::string out(kMagic, sizeof kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), 4);  // the protocol's byte order is the host's
  out.append(reinterpret_cast<const char*>(&type), 4);
  out.append(payload);
  return out;
}

SwayIpc::~SwayIpc() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

bool SwayIpc::alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

void SwayIpc::closeLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SwayIpc::connectLocked() {
  if (fd_ >= 0) return true;
  sockaddr_un address{};
  if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A local socket's connect does not wait on the other side's loop.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::optional<std::string> SwayIpc::exchangeLocked(std::uint32_t type, std::string_view payload,
                                                   std::chrono::steady_clock::time_point deadline, bool& sent) {
  sent = false;
  if (!connectLocked()) return std::nullopt;
  if (!sendAll(fd_, frameMessage(type, payload), deadline)) return std::nullopt;
  sent = true;
  char header[kHeader];
  if (!readAll(fd_, header, sizeof header, deadline)) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint32_t length = 0, replyType = 0;
  std::memcpy(&length, header + sizeof kMagic, 4);
  std::memcpy(&replyType, header + sizeof kMagic + 4, 4);
  // Events are never subscribed to on this connection: another type is garbage.
  if (replyType != type || length > kMaxPayload) return std::nullopt;
  std::string reply(length, '\0');
  if (!readAll(fd_, reply.data(), reply.size(), deadline)) return std::nullopt;
  return reply;
}

std::optional<std::string> SwayIpc::request(std::uint32_t type, std::string_view payload,
                                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::lock_guard lock(mutex_);
  // A connection that failed is out of step: closed. The request is tried
  // once more on a new one only when it did not go out whole on the old one
  // (a kept connection the compositor has since closed); one that went out
  // may have been carried out, and a command is never run twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reused = fd_ >= 0;
    bool sent = false;
    if (auto reply = exchangeLocked(type, payload, deadline, sent)) {
      alive_ = true;
      return reply;
    }
    closeLocked();
    if (sent || !reused || remainingMillis(deadline) == 0) break;
  }
  alive_ = false;
  return std::nullopt;
}

}  // namespace deskhand::wlroots
