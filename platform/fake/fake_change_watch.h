#pragma once
// The fake desktop's changes as a watch: every write and scripted change
// counts, whatever it is about.
#include "platform/change_watch.h"
#include "platform/fake/fake_world.h"

namespace deskhand::fake {

class FakeChangeWatch final : public platform::ChangeWatch {
 public:
  explicit FakeChangeWatch(FakeWorld& world) : world_(world) {}
  std::uint64_t count() override { return world_.changeCount(); }
  bool waitPast(std::uint64_t since, std::chrono::steady_clock::time_point deadline) override {
    return world_.waitForChangePast(since, deadline);
  }
  std::unique_ptr<platform::Listening> listen(std::function<void()> changed) override {
    return world_.listenForChanges(std::move(changed));
  }

 private:
  FakeWorld& world_;
};

}  // namespace deskhand::fake
