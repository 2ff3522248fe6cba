#include "platform/fake/fake_events.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace deskhand::fake {

namespace {

class FakeSource final : public platform::EventSourceObject {};

}  // namespace

platform::EventSource FakeEvents::createSource(std::int32_t stateId) {
  bool available;
  {
    std::lock_guard lock(world_.mutex);
    available = world_.eventSourceAvailable;
  }
  world_.record({{"effect", "createEventSource"}, {"stateId", stateId}, {"created", available}});
  return available ? std::make_shared<FakeSource>() : nullptr;
}

std::optional<platform::Event> FakeEvents::created(const char* kind, platform::Event event) {
  std::lock_guard lock(world_.mutex);
  int n = ++world_.eventCreations[kind];
  auto it = world_.eventFailures.find(kind);
  if (it != world_.eventFailures.end() && std::find(it->second.begin(), it->second.end(), n) != it->second.end())
    return std::nullopt;
  return event;
}

std::optional<platform::Event> FakeEvents::createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                             platform::Point at, std::uint32_t button) {
  platform::Event e = platform::Event::mouse(source != nullptr, type, at, button);
  return created("mouse", e);
}

std::optional<platform::Event> FakeEvents::createKeyboardEvent(const platform::EventSource& source,
                                                                std::uint16_t keyCode, bool keyDown) {
  platform::Event e = platform::Event::keyboard(source != nullptr, keyCode, keyDown);
  return created("keyboard", e);
}

std::optional<platform::Event> FakeEvents::createScrollWheelEvent(const platform::EventSource& source,
                                                                   std::uint32_t unit, std::uint32_t wheelCount,
                                                                   std::int32_t wheel1, std::int32_t wheel2,
                                                                   std::int32_t wheel3) {
  platform::Event e = platform::Event::scrollWheel(source != nullptr, unit, wheelCount, wheel1, wheel2, wheel3);
  return created("scroll", e);
}

void FakeEvents::post(std::uint32_t tap, const platform::Event& event) {
  world_.record({{"effect", "post"}, {"tap", tap}, {"event", eventToJson(event)}});
  // The system's pointer goes where its input stream's pointer events are.
  if (event.kind != platform::Event::Kind::Keyboard) {
    std::lock_guard lock(world_.mutex);
    if (world_.pointer) world_.pointer = event.location;
  }
}

std::optional<platform::Point> FakeEvents::pointerLocation() {
  std::shared_lock lock(world_.mutex);
  return world_.pointer;
}

platform::Posted FakeEvents::postToPid(platform::Pid pid, const platform::Event& event) {
  world_.record({{"effect", "post"}, {"pid", pid}, {"event", eventToJson(event)}});
  std::shared_lock lock(world_.mutex);
  return world_.backgroundOutcome;
}

bool FakeEvents::canPostToPid(platform::Pid, const platform::Event&) {
  std::shared_lock lock(world_.mutex);
  return world_.backgroundRoute;
}

std::optional<std::string> FakeEvents::cannotType(const std::u16string& text) {
  std::shared_lock lock(world_.mutex);
  for (char16_t c : text)
    if (world_.untypable.find(c) != std::u16string::npos) return "no key of this keyboard types that character";
  return std::nullopt;
}

double FakeEvents::secondsSinceLastEventType(std::int32_t, std::uint32_t) {
  std::shared_lock lock(world_.mutex);
  return world_.idleSeconds;
}

}  // namespace deskhand::fake
