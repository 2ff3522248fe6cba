#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "server/process_state.h"

namespace deskhand {

// Where response lines go. write() gets one or more whole lines, line feeds
// included, and is only ever called with outputLock held.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write(std::string_view line) = 0;
};

// Writes to a file descriptor, every byte, in pieces of whole lines that a
// pipe takes all at once, retrying on interruption. A failed
// write (the host closed its end) is not reported.
class FdSink : public LineSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view line) override;

 private:
  int fd_;
};

// Writes serialised responses, each as one line. When responses finish at
// once, whoever is writing takes the others' lines along in the same write, so
// a busy helper makes one system call for many answers, and an idle one
// writes each answer the moment it is ready.
class ResponseWriter {
 public:
  ResponseWriter(ProcessState& state, LineSink& sink) : state_(state), sink_(sink) {}
  // One response, without its line feed.
  void emit(std::string&& response);

 private:
  ProcessState& state_;
  LineSink& sink_;
  std::mutex mutex_;
  std::string pending_;  // whole lines waiting for the writer
  bool writing_ = false;
};

}  // namespace deskhand
