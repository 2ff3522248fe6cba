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
// the output is written such that the other end never holds a cut line: no
// write is started that the output cannot take whole at once. On a pipe,
// whole lines of at most PIPE_BUF bytes go in pieces the pipe takes all or
// nothing; a longer line waits until the pipe has free pages enough for it
// (it is grown to fit when it can), counting the pages in use as many as
// what it holds could take (a pipe tells only its bytes, and a write that
// does not fit in its last page starts a new one). On a local stream socket
// every piece waits until the send buffer (grown to fit) takes it in one go. The write is done under `pieceLock`, which
// ending takes first. Only a line longer than the largest pipe or send buffer
// the system allows, or output that is neither, is written under the lock
// while it blocks.
class FdSink : public LineSink {
 public:
  explicit FdSink(int fd);
  void write(std::string_view line) override;

  // Held while a piece that could be left cut is being written.
  std::timed_mutex& pieceLock() { return pieceLock_; }

 private:
  enum class Kind { Pipe, Socket, Other };
  // Waits until the output can take `size` bytes in one write, growing its
  // buffer when it is too small; returns at once when it can never have
  // that room (or cannot tell).
  void waitForRoom(std::size_t size);
  // Grows the buffer towards `size` bytes at once; false when the output can
  // never take that much in one write.
  bool prepare(std::size_t size);
  // Whether one write of `size` bytes goes through now that the output holds
  // `held` bytes, as far as what prepare() read tells.
  bool takes(std::size_t size, long held) const;
  // The most pages a pipe holding `held` bytes written here can use.
  long pagesUsed(long held) const;
  // Bytes written and not yet read by the host (on a socket, as the system
  // counts them), or -1 when unknown.
  long held() const;

  int fd_;
  Kind kind_ = Kind::Other;
  bool packet_ = false;  // a pipe in packet mode
  long capacity_ = 0;    // a pipe's size
  int sendBuffer_ = 0;   // a socket's send buffer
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
