#pragma once
// The displays the fixture lists.
#include "platform/fake/fake_world.h"
#include "platform/screens.h"

namespace deskhand::fake {

class FakeScreens final : public platform::Screens {
 public:
  explicit FakeScreens(FakeWorld& world) : world_(world) {}

  platform::DisplayId mainDisplayId() override;
  std::vector<platform::Screen> screens() override;
  platform::Rect displayBounds(platform::DisplayId id) override;

 private:
  FakeWorld& world_;
};

}  // namespace deskhand::fake
