#pragma once
// What a front end does with each line read from standard input. The line
// protocol and the Model Context Protocol both read one message a line and
// answer on the same output; the helper's start-up serves whichever it is
// given.
#include <string_view>

namespace deskhand {

class LineServer {
 public:
  virtual ~LineServer() = default;
  // One line as read (without its terminator); never waits for a request.
  virtual void serveLine(std::string_view bytes) = 0;
  // The same, but answers on the calling thread (for the fuzzer).
  virtual void serveInline(std::string_view bytes) = 0;
};

}  // namespace deskhand
