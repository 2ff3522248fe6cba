#include "server/output.h"

#include <climits>
#include <cerrno>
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

void FdSink::write(std::string_view text) {
  // A write of at most PIPE_BUF bytes to a pipe is all or nothing. Written in
  // such pieces, cut at line ends, the pipe holds whole lines whenever the
  // process ends, even with a host that has stopped reading (only a single
  // line longer than PIPE_BUF can be left cut).
  while (!text.empty()) {
    std::size_t take = text.size();
    if (take > PIPE_BUF) {
      std::size_t end = text.rfind('\n', PIPE_BUF - 1);
      if (end == std::string_view::npos) end = text.find('\n');
      take = end == std::string_view::npos ? text.size() : end + 1;
    }
    if (!writeAll(fd_, text.substr(0, take))) return;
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
