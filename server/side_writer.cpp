#include "server/side_writer.h"

namespace deskhand {

SideWriter::SideWriter(ResponseWriter& writer) : writer_(writer), thread_([this] { run(); }) {}

SideWriter::~SideWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SideWriter::post(std::string&& line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void SideWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !lines_.empty() || stopping_; });
    if (lines_.empty()) return;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    lock.unlock();
    writer_.emit(std::move(line));
    lock.lock();
  }
}

}  // namespace deskhand
