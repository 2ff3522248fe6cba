#include "server/output.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

FdSink::FdSink(int fd) : fd_(fd) {
  struct stat st {};
  pipe_ = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

void FdSink::waitForRoom(std::size_t size) {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  if (!pipe_) return;
  const long page = std::max(::sysconf(_SC_PAGESIZE), 4096L);
  // A pipe keeps its bytes in pages: besides the whole pages of what it
  // holds, its first and last page may be partly used.
  auto room = [page](long capacity, int held) {
    long used = (held + page - 1) / page + 1;
    return capacity - used * page;
  };
  long capacity = ::fcntl(fd_, F_GETPIPE_SZ);
  if (capacity < 0) return;
  const long needed = static_cast<long>(size);
  if (room(capacity, 0) < needed) {
    long grown = capacity;
    while (room(grown, 0) < needed && grown < (1L << 30)) grown *= 2;
    long set = ::fcntl(fd_, F_SETPIPE_SZ, grown);
    if (set > 0) capacity = set;
    if (room(capacity, 0) < needed) return;  // beyond what the system allows
  }
  for (;;) {
    int held = 0;
    if (::ioctl(fd_, FIONREAD, &held) != 0) return;
    if (room(capacity, held) >= needed) return;
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, 10);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;  // the host is gone
  }
#else
  // A pipe whose size cannot be read or set (macOS): nothing to wait for;
  // the write itself waits.
  (void)size;
#endif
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
    if (pipe_ && piece.size() <= PIPE_BUF) {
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
