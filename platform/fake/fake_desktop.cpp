#include "platform/fake/fake_desktop.h"

#include <mutex>

#include "platform/fake/fake_element_handle.h"

namespace deskhand::fake {

platform::Element FakeDesktop::handleOf(const std::string& id) {
  std::lock_guard lock(world_.mutex);
  FakeElement& e = world_.element(id);
  return std::make_shared<FakeElementHandle>(&e, id);
}

void FakeDesktop::setTrusted(bool trusted) {
  std::lock_guard lock(world_.mutex);
  world_.trusted = trusted;
}

void FakeDesktop::setScreenCaptureAllowed(bool allowed) {
  std::lock_guard lock(world_.mutex);
  world_.screenCaptureAllowed = allowed;
}

void FakeDesktop::setUnavailable(std::optional<std::string> why) {
  std::lock_guard lock(world_.mutex);
  world_.unavailable = std::move(why);
}

}  // namespace deskhand::fake
