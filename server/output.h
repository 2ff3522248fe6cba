#pragma once
#include <string>
#include <string_view>

#include "server/process_state.h"

namespace deskhand {

// Where response lines go. write() gets one whole line, line feed included,
// and is only ever called with outputLock held.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write(std::string_view line) = 0;
};

// Writes to a file descriptor, every byte, retrying on interruption. A failed
// write (the host closed its end) is not reported.
class FdSink : public LineSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view line) override;

 private:
  int fd_;
};

// Writes one serialised response (without its line feed) as one line.
void emit(ProcessState& state, LineSink& sink, std::string&& response);

}  // namespace deskhand
