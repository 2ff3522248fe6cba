#include "server/reader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace deskhand {

void readLines(int fd, const std::function<void(std::string_view)>& onLine) {
  std::vector<char> buffer(1 << 16);
  std::string pending;  // bytes of a line that spans reads
  auto deliver = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(line);
  };
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      if (found == nullptr) {
        pending.append(chunk);
        break;
      }
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
      if (pending.empty()) {
        deliver(chunk.substr(0, at));
      } else {
        pending.append(chunk.substr(0, at));
        deliver(pending);
        pending.clear();
        pending.shrink_to_fit();  // a huge line should not keep its memory
      }
      chunk.remove_prefix(at + 1);
    }
  }
  if (!pending.empty()) deliver(pending);
}

}  // namespace deskhand
