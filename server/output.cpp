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

void emit(ProcessState& state, LineSink& sink, std::string&& response) {
  // The line feed is appended before the lock so that the line goes out in one write.
  response.push_back('\n');
  std::lock_guard lock(state.outputLock);
  sink.write(response);
}

}  // namespace deskhand
