#include "mcp/http_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mcp/http_origin.h"

namespace deskhand::mcp {

namespace {

using Clock = std::chrono::steady_clock;

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SIGPIPE is ignored by the process; macOS has SO_NOSIGPIPE besides
#endif

void closeOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on the socket until `deadline`; false on timeout, error
// or hang-up (for writing).
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (events == POLLOUT && (p.revents & (POLLERR | POLLHUP))) return false;
    return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

std::string addressText(const sockaddr_storage& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  return text;
}

// One connection as the HTTP library reads and writes it, with the bounds
// of HttpConnections.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, const ConnectionLimits& limits) : fd_(fd), limits_(limits) {}

  // A request starts: its bytes and its time are counted afresh.
  // Whether the request read all it may (what follows is no request), or
  // an answer could not be written.
  bool ended() const { return budget_ == 0 || broken_; }

  // Whether bytes already received wait to be read (the next request, sent
  // before this answer was read).
  bool buffered() const { return taken_ < held_; }

  void startRequest() {
    budget_ = limits_.maxRequestBytes;
    requestDeadline_ = Clock::now() + limits_.request;
  }

  bool is_readable() const override { return taken_ < held_ || waitFor(fd_, POLLIN, readDeadline()); }
  bool is_writable() const override { return !broken_ && waitFor(fd_, POLLOUT, Clock::now() + limits_.io); }

  // The library reads a request's lines a byte at a time: they come from
  // a buffer, filled by one receive of what has arrived.
  ssize_t read(char* ptr, std::size_t size) override {
    if (held_ == taken_) {
      held_ = taken_ = 0;
      if (budget_ == 0) return -1;
      if (size >= sizeof buffer_) return receive(ptr, size);
      ssize_t n = receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      held_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, held_ - taken_);
    std::memcpy(ptr, buffer_ + taken_, n);
    taken_ += n;
    return static_cast<ssize_t>(n);
  }

  // Every byte, or a failure: the whole write must be taken within `io`.
  // Once one has failed, the connection is lost, and so is every later
  // write (the library goes on writing what it has).
  ssize_t write(const char* ptr, std::size_t size) override {
    const auto deadline = Clock::now() + limits_.io;
    std::size_t done = 0;
    while (done < size && !broken_) {
      if (!waitFor(fd_, POLLOUT, deadline)) {
        broken_ = true;
        break;
      }
      ssize_t n = ::send(fd_, ptr + done, size - done, kSendFlags);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) broken_ = true;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    return broken_ ? -1 : static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = addressText(addr, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = addressText(addr, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t receive(char* ptr, std::size_t size) {
    size = std::min(size, budget_);
    for (;;) {
      if (!waitFor(fd_, POLLIN, readDeadline())) return -1;
      ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) budget_ -= static_cast<std::size_t>(n);
      return n;
    }
  }

  Clock::time_point readDeadline() const { return std::min(requestDeadline_, Clock::now() + limits_.io); }

  int fd_;
  const ConnectionLimits& limits_;
  std::size_t budget_ = 0;
  Clock::time_point requestDeadline_{};
  bool broken_ = false;
  char buffer_[4096];
  std::size_t held_ = 0, taken_ = 0;  // bytes in the buffer, and those read of them
};

}  // namespace

HttpConnections::HttpConnections(ConnectionLimits limits, Serve serve)
    : limits_(limits), serve_(std::move(serve)) {
  if (::pipe(wake_) == 0) {
    closeOnExec(wake_[0]);
    closeOnExec(wake_[1]);
  }
}

HttpConnections::~HttpConnections() {
  stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool HttpConnections::listen(const std::string& host, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return false;
  }
  error = "no address of " + host + " to listen on";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    closeOnExec(fd);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
      error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    int boundPort = 0;
    loopback_ = isLoopbackHost(addressText(bound, boundPort));
    port_ = boundPort;
    listener_ = fd;
    break;
  }
  ::freeaddrinfo(found);
  return listener_ >= 0;
}

void HttpConnections::run() {
  while (true) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (p[1].revents != 0)) break;
    if ((p[0].revents & POLLIN) == 0) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      // Out of descriptors, or the peer gave up before it was taken: the
      // next connection is accepted after a pause, as no busy loop.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    closeOnExec(fd);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::unique_lock lock(mutex_);
    if (stopping_ || open_.size() >= limits_.maxConnections) {
      lock.unlock();
      refuse(fd);
      continue;
    }
    open_.insert(fd);
    queue_.push_back(fd);
    // A thread for each open connection, started when there are fewer:
    // never more than the connections there may be.
    if (threads_.size() >= open_.size()) {
      ready_.notify_one();
    } else {
      try {
        threads_.emplace_back([this] { worker(); });
      } catch (const std::system_error&) {
        // No thread could be had: the connection waits for one of those
        // running (there is one at least, or none was ever started).
        if (threads_.empty()) {
          queue_.pop_back();
          open_.erase(fd);
          lock.unlock();
          refuse(fd);
        }
      }
    }
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (auto& t : threads) t.join();
}

void HttpConnections::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  ready_.notify_all();
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

void HttpConnections::refuse(int fd) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\nConnection: close\r\n\r\n";
  (void)!::send(fd, kBusy, sizeof kBusy - 1, kSendFlags | MSG_DONTWAIT);
  ::close(fd);
}

void HttpConnections::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping
    int fd = queue_.front();
    queue_.pop_front();
    lock.unlock();
    serveConnection(fd);
    closeGently(fd);
    lock.lock();
    open_.erase(fd);
    ::close(fd);
    if (stopping_) return;
  }
}

// Closing a socket that holds unread bytes (the body of a request refused
// unread) resets the connection, and the peer loses the answer written just
// before if it has not read it yet. So the writing side is shut first (the
// peer reads the answer, then the end), and the close waits, up to a
// second, for the peer to close its side; nothing more is read meanwhile,
// so a peer still sending is held back by the window, not drained.
void HttpConnections::closeGently(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    pollfd p{fd, 0, 0};  // hang-up alone: both sides shut
    int n = ::poll(&p, 1, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

void HttpConnections::serveConnection(int fd) {
  ConnectionStream stream(fd, limits_);
  while (true) {
    // Between requests: a connection that stays idle is closed.
    if (!stream.buffered() && !waitFor(fd, POLLIN, Clock::now() + limits_.idle)) return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    stream.startRequest();
    bool closed = false;
    if (!serve_(stream, closed) || closed || stream.ended()) return;
  }
}

}  // namespace deskhand::mcp
