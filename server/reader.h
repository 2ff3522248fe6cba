#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace deskhand {

using LineHandler = std::function<void(std::string_view)>;

// Cuts a byte stream, arriving in chunks of any size, into lines: the bytes
// up to each line feed, without it and without a carriage return just before
// it. Lines may be of any length.
class LineFramer {
 public:
  void feed(std::string_view chunk, const LineHandler& onLine);
  // End of input: a last line without a line feed.
  void finish(const LineHandler& onLine);

 private:
  void deliver(std::string_view line, const LineHandler& onLine);
  std::string pending_;  // bytes of a line that spans chunks
};

// Reads lines from a file descriptor until end of input (a last line without
// a line feed included).
void readLines(int fd, const LineHandler& onLine);

}  // namespace deskhand
