#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "vocabulary/process_state.h"

namespace deskhand {

// Where response lines go. write() gets one or more whole lines, line feeds
// included, and is only ever called with outputLock held.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write(std::string_view line) = 0;
};

// Writes to a file descriptor, every byte, retrying on interruption. A failed
// write (the host closed its end) is not reported.
//
// The process may end at any moment between two writes (end of input), so
// the output is written such that the other end never holds a cut line:
// lines go in pieces of whole lines that a pipe takes all or nothing, and a
// line too long for that is written only once the pipe has room for all of
// it (the pipe is grown to fit when it can), under `pieceLock`, which ending
// takes first. Only a line longer than the largest pipe the system allows,
// or output that is not a pipe, is written under the lock while it blocks.
class FdSink : public LineSink {
 public:
  explicit FdSink(int fd);
  void write(std::string_view line) override;

  // Held while a piece that could be left cut is being written.
  std::timed_mutex& pieceLock() { return pieceLock_; }

 private:
  // Waits until the pipe has room for `size` bytes at once, growing it when
  // it is too small; returns at once when it cannot have (or is no pipe).
  void waitForRoom(std::size_t size);

  int fd_;
  bool pipe_ = false;
  std::timed_mutex pieceLock_;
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
