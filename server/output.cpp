#include "server/output.h"

#include <cerrno>
#include <unistd.h>

namespace deskhand {

void FdSink::write(std::string_view line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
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
