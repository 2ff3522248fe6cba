#pragma once
// A compositor's outputs as displays, from wherever that compositor tells of
// them (its IPC, the Wayland outputs).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screens.h"
#include "platform/types.h"

namespace deskhand::wayland {

struct Output {
  std::uint32_t id = 0;  // stable while it is connected
  std::string name;      // "HEADLESS-1", "DP-2"
  platform::Rect frame;  // in the layout's coordinates (global points)
  double scale = 1;
};

// The box every output spans; none without outputs.
std::optional<platform::Rect> layoutOf(const std::vector<Output>& outputs);

// Displays: the outputs in the compositor's order, the first one first.
class OutputScreens final : public platform::Screens {
 public:
  explicit OutputScreens(std::function<std::vector<Output>()> outputs) : outputs_(std::move(outputs)) {}
  platform::DisplayId mainDisplayId() override;
  std::vector<platform::Screen> screens() override;
  platform::Rect displayBounds(platform::DisplayId id) override;
  std::optional<platform::Rect> layout() { return layoutOf(outputs_()); }

 private:
  std::function<std::vector<Output>()> outputs_;
};

}  // namespace deskhand::wayland
