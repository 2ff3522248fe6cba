#include "server/output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

namespace deskhand {

namespace {

// Every byte, retrying on interruption; false when the other end is gone.
bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

#if defined(__linux__)
// A write of `size` bytes to a local stream socket whose send buffer is
// `buffer` bytes and holds `queued` (as the system counts them: with each
// block's overhead) goes through without waiting. The system takes another
// block of at most half the buffer while what it holds is below the buffer's
// size; each block costs its bytes and an overhead of up to about as many
// again for small blocks, far less for large ones.
bool socketTakes(long size, long queued, long buffer) {
  if (queued == 0) return size <= std::max(buffer / 2, buffer * 3 / 4 - 16384);
  return queued + 2 * size + 16384 <= buffer;
}
#endif

#if defined(F_GETPIPE_SZ)
long pageSize() { return std::max(::sysconf(_SC_PAGESIZE), 4096L); }
#endif

}  // namespace

FdSink::FdSink(int fd) : fd_(fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (S_ISFIFO(st.st_mode)) {
    kind_ = Kind::Pipe;
#if defined(O_DIRECT)
    const int flags = ::fcntl(fd, F_GETFL);
    packet_ = flags >= 0 && (flags & O_DIRECT) != 0;
#endif
  } else if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t typeSize = sizeof type;
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_STREAM &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 && address.ss_family == AF_UNIX)
      kind_ = Kind::Socket;
  }
}

long FdSink::held() const {
  int n = 0;
#if defined(__linux__)
  if (kind_ == Kind::Pipe && ::ioctl(fd_, FIONREAD, &n) == 0) return n;
  if (kind_ == Kind::Socket && ::ioctl(fd_, SIOCOUTQ, &n) == 0) return n;
#endif
  return -1;
}

long FdSink::pagesUsed(long held) const {
#if defined(F_GETPIPE_SZ)
  if (held <= 0) return 0;
  const long page = pageSize();
  const long all = capacity_ / page;
  // A write that does not fit in the pipe's last page starts a new one, and
  // the host may have read all but a byte of the first: a page can hold as
  // little as a byte. But each line piece written here is at most a page,
  // so of two pages written one after the other (the first excepted) the
  // second was started only because the piece did not fit beside the
  // first: together they hold more than a page. In packet mode every write
  // has a page of its own.
  if (packet_) return std::min(held, all);
  return std::min(2 * ((held - 1) / page) + 2, all);
#else
  (void)held;
  return 0;
#endif
}

bool FdSink::prepare(std::size_t size) {
  const long needed = static_cast<long>(size);
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  if (kind_ == Kind::Pipe) {
    const long page = pageSize();
    const long pages = (needed + page - 1) / page;
    capacity_ = ::fcntl(fd_, F_GETPIPE_SZ);
    if (capacity_ < 0) return false;
    const long held = this->held();
    for (long want : {(pages + pagesUsed(held)) * page, pages * page}) {
      if (capacity_ >= want) break;
      long grown = capacity_;
      while (grown < want && grown < (1L << 30)) grown *= 2;
      long set = ::fcntl(fd_, F_SETPIPE_SZ, grown);
      if (set > 0) {
        capacity_ = set;
        break;
      }
    }
    return capacity_ / page >= pages;
  }
#endif
#if defined(__linux__)
  if (kind_ == Kind::Socket) {
    socklen_t length = sizeof sendBuffer_;
    if (::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer_, &length) != 0) return false;
    if (!socketTakes(needed, 0, sendBuffer_) && needed < INT_MAX / 2) {
      // The system doubles what it is asked for (up to its limit).
      int wanted = static_cast<int>(needed) + 16384;
      (void)::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted);
      length = sizeof sendBuffer_;
      if (::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer_, &length) != 0) return false;
    }
    return socketTakes(needed, 0, sendBuffer_);
  }
#endif
  (void)needed;
  return false;
}

bool FdSink::takes(std::size_t size, long held) const {
  const long needed = static_cast<long>(size);
#if defined(F_GETPIPE_SZ)
  if (kind_ == Kind::Pipe) {
    const long page = pageSize();
    return capacity_ / page - pagesUsed(held) >= (needed + page - 1) / page;
  }
#endif
#if defined(__linux__)
  if (kind_ == Kind::Socket) return socketTakes(needed, held, sendBuffer_);
#endif
  (void)needed;
  (void)held;
  return true;
}

void FdSink::waitForRoom(std::size_t size) {
  if (kind_ == Kind::Other) return;
  if (!prepare(size)) return;  // beyond what the system allows
  // Nothing else is written meanwhile (the caller holds the output lock), so
  // the output only drains while the host reads; a host that reads no more
  // leaves this waiting, which is what keeps the line from being cut.
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    const long queued = held();
    if (queued < 0 || takes(size, queued)) return;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;  // the host is gone
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

void FdSink::write(std::string_view text) {
  while (!text.empty()) {
    // Whole lines of at most PIPE_BUF bytes, or one longer line.
    std::size_t take = text.size();
    if (take > PIPE_BUF) {
      std::size_t end = text.rfind('\n', PIPE_BUF - 1);
      if (end == std::string_view::npos) end = text.find('\n');
      take = end == std::string_view::npos ? text.size() : end + 1;
    }
    std::string_view piece = text.substr(0, take);
    bool ok;
    if (kind_ == Kind::Pipe && piece.size() <= PIPE_BUF) {
      ok = writeAll(fd_, piece);  // all or nothing, even when the process ends while it waits
    } else {
      waitForRoom(piece.size());
      std::lock_guard lock(pieceLock_);
      ok = writeAll(fd_, piece);
    }
    if (!ok) return;
    text.remove_prefix(take);
  }
}

void ResponseWriter::emit(std::string&& response) {
  response.push_back('\n');
  std::unique_lock lock(mutex_);
  if (pending_.empty()) {
    pending_.swap(response);
  } else {
    pending_.append(response);
  }
  if (writing_) return;  // the writer takes it along
  writing_ = true;
  while (!pending_.empty()) {
    std::string batch;
    batch.swap(pending_);
    lock.unlock();
    {
      std::lock_guard out(state_.outputLock);
      sink_.write(batch);
    }
    lock.lock();
  }
  writing_ = false;
}

}  // namespace deskhand
