#include "platform/fake/fake_system.h"

#include <mutex>
#include <shared_mutex>

namespace deskhand::fake {

namespace {

class FakeApplication final : public platform::ApplicationObject {};

}  // namespace

platform::Pid FakeSystem::currentPid() {
  std::shared_lock lock(world_.mutex);
  return world_.pid;
}

platform::Pid FakeSystem::parentPid() {
  std::shared_lock lock(world_.mutex);
  return world_.ppid;
}

void FakeSystem::sleepMicros(std::uint64_t micros) {
  world_.record({{"effect", "sleep"}, {"micros", micros}});
}

platform::Application FakeSystem::sharedApplication() {
  return std::make_shared<FakeApplication>();
}

void FakeSystem::setActivationPolicy(const platform::Application&, std::int64_t policy) {
  world_.record({{"effect", "activationPolicy"}, {"policy", policy}});
}

std::optional<std::string> FakeSystem::desktopUnavailable() {
  std::shared_lock lock(world_.mutex);
  return world_.unavailable;
}

std::string FakeSystem::platformName() {
  std::shared_lock lock(world_.mutex);
  return world_.platformName;
}

std::optional<std::string> FakeSystem::unsupported(platform::Capability capability) {
  std::shared_lock lock(world_.mutex);
  auto it = world_.unsupported.find(capability);
  if (it == world_.unsupported.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeSystem::sessionName() {
  std::shared_lock lock(world_.mutex);
  return world_.sessionName;
}

}  // namespace deskhand::fake
