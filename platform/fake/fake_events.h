#pragma once
// Events are made as the platform makes them (or fail where the fixture says)
// and recorded when posted.
#include "platform/events.h"
#include "platform/fake/fake_world.h"

namespace deskhand::fake {

class FakeEvents final : public platform::Events {
 public:
  explicit FakeEvents(FakeWorld& world) : world_(world) {}

  platform::EventSource createSource(std::int32_t stateId) override;
  std::optional<platform::Event> createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                  platform::Point at, std::uint32_t button) override;
  std::optional<platform::Event> createKeyboardEvent(const platform::EventSource& source, std::uint16_t keyCode,
                                                     bool keyDown) override;
  std::optional<platform::Event> createScrollWheelEvent(const platform::EventSource& source, std::uint32_t unit,
                                                        std::uint32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3) override;
  void post(std::uint32_t tap, const platform::Event& event) override;
  platform::Posted postToPid(platform::Pid pid, const platform::Event& event) override;
  bool canPostToPid(platform::Pid pid, const platform::Event& first) override;
  double secondsSinceLastEventType(std::int32_t stateId, std::uint32_t eventType) override;
  // Where the last posted pointer event put it (or the fixture's `pointer`).
  std::optional<platform::Point> pointerLocation() override;
  // Refuses text with any of the fixture's `untypable` characters.
  std::optional<std::string> cannotType(const std::u16string& text) override;

 private:
  std::optional<platform::Event> created(const char* kind, platform::Event event);
  FakeWorld& world_;
};

}  // namespace deskhand::fake
