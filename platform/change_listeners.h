#pragma once
// The listeners of a watch (ChangeWatch::listen), for a backend to tell of
// each change it counts. Told outside the watch's own lock: a listener may
// ask the watch's count.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/change_watch.h"

namespace deskhand::platform {

class ChangeListeners {
 public:
  ChangeListeners() : state_(std::make_shared<State>()) {}

  // Listens until the result is destroyed; the listeners may go first.
  std::unique_ptr<Listening> add(std::function<void()> changed) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t key = state_->next++;
    state_->listeners.emplace(key, std::move(changed));
    state_->size.store(state_->listeners.size());
    return std::make_unique<One>(state_, key);
  }

  // Tells every listener; a listening destroyed meanwhile waits for its call to end.
  void tell() {
    if (state_->size.load() == 0) return;
    std::lock_guard lock(state_->mutex);
    for (auto& [key, changed] : state_->listeners) changed();
  }

  bool empty() const { return state_->size.load() == 0; }

 private:
  struct State {
    std::mutex mutex;
    std::map<std::uint64_t, std::function<void()>> listeners;
    std::uint64_t next = 0;
    std::atomic<std::size_t> size{0};
  };
  class One final : public Listening {
   public:
    One(std::shared_ptr<State> state, std::uint64_t key) : state_(std::move(state)), key_(key) {}
    ~One() override {
      std::lock_guard lock(state_->mutex);
      state_->listeners.erase(key_);
      state_->size.store(state_->listeners.size());
    }
    One(const One&) = delete;
    One& operator=(const One&) = delete;

   private:
    std::shared_ptr<State> state_;
    std::uint64_t key_;
  };
  std::shared_ptr<State> state_;
};

}  // namespace deskhand::platform
