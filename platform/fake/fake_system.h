#pragma once
// The helper's own process as the fixture describes it; pauses are recorded, not slept.
#include "platform/fake/fake_world.h"
#include "platform/system.h"

namespace deskhand::fake {

class FakeSystem final : public platform::System {
 public:
  explicit FakeSystem(FakeWorld& world) : world_(world) {}

  platform::Pid currentPid() override;
  platform::Pid parentPid() override;
  void sleepMicros(std::uint64_t micros) override;
  platform::Application sharedApplication() override;
  void setActivationPolicy(const platform::Application& application, std::int64_t policy) override;
  std::optional<std::string> desktopUnavailable() override;
  std::string platformName() override;
  std::optional<std::string> sessionName() override;
  std::optional<std::string> unsupported(platform::Capability capability) override;
  // The helper's own queue serves the main thread.
  platform::MainLoop* mainLoop() override { return nullptr; }

 private:
  FakeWorld& world_;
};

}  // namespace deskhand::fake
