/*
 * Reads a descriptor in blocks and hands each line to a callback on the calling thread. A line
 * that lies within one block is passed as a view into the read buffer without copying, while one
 * that spans blocks is gathered in pending_ first. Either view is good only during the callback.
 */
#include "server/reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace deskhand {

void LineFramer::deliver(std::string_view line, const LineHandler& onLine) {
  // Runs on the joined line, so a carriage return and line feed split between two chunks are still
  // handled; only one carriage return goes.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  onLine(line);
}

void LineFramer::feed(std::string_view chunk, const LineHandler& onLine) {
  while (!chunk.empty()) {
    const void* found = std::memchr(chunk.data(), '\n', chunk.size());
    if (found == nullptr) {
      pending_.append(chunk);
      return;
    }
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
    if (pending_.empty()) {
      deliver(chunk.substr(0, at), onLine);
    } else {
      pending_.append(chunk.substr(0, at));
      deliver(pending_, onLine);
      pending_.clear();
      pending_.shrink_to_fit();  // a huge line should not keep its memory
    }
    chunk.remove_prefix(at + 1);
  }
}

void LineFramer::finish(const LineHandler& onLine) {
  // Input ending in a line feed yields no extra empty line.
  if (pending_.empty()) return;
  std::string last;
  last.swap(pending_);
  deliver(last, onLine);
}

void readLines(int fd, const LineHandler& onLine) {
  std::vector<char> buffer(1 << 16);
  LineFramer framer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    framer.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), onLine);
  }
  framer.finish(onLine);
}

}  // namespace deskhand
