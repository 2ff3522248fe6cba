#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "server/output.h"

namespace deskhand {

// Lines a reader answers itself (a ping, a refusal), written in order by a
// thread of their own: never by the reader, which must go on reading while a
// host that writes before it reads is not reading, and never queued behind
// the requests the workers run.
class SideWriter {
 public:
  explicit SideWriter(ResponseWriter& writer);
  ~SideWriter();  // writes what is queued, then ends
  SideWriter(const SideWriter&) = delete;
  SideWriter& operator=(const SideWriter&) = delete;

  void post(std::string&& line);

 private:
  void run();

  ResponseWriter& writer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> lines_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest exists
};

}  // namespace deskhand
