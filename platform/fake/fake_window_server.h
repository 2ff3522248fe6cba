#pragma once
// The window list and the session dictionary as the fixture gives them.
#include "platform/fake/fake_change_watch.h"
#include "platform/fake/fake_world.h"
#include "platform/window_server.h"

namespace deskhand::fake {

class FakeWindowServer final : public platform::WindowServer {
 public:
  explicit FakeWindowServer(FakeWorld& world) : world_(world) {}

  std::optional<Value> copyWindowList(std::uint32_t options, platform::WindowNumber relativeTo) override;
  std::optional<Value> copySessionDictionary() override;
  std::unique_ptr<platform::ChangeWatch> watchWindows() override { return std::make_unique<FakeChangeWatch>(world_); }

 private:
  FakeWorld& world_;
};

}  // namespace deskhand::fake
