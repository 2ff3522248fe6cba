#include "capture/displays.h"

#include <algorithm>
#include <cmath>

#include "vocabulary/json_params.h"

namespace deskhand {

using json = nlohmann::json;

json displays(Context& context) {
  auto& screens = context.platform.displays();
  const platform::DisplayId main = screens.mainDisplayId();
  json list = json::array();
  for (const auto& screen : screens.screens()) {
    const platform::Value* number = screen.deviceDescription.find("NSScreenNumber");
    if (number == nullptr || !number->isNumber() || !std::isfinite(number->number)) continue;
    // As an unsigned 32-bit value reads a number: cut toward zero, modulo 2^32.
    auto id = static_cast<platform::DisplayId>(static_cast<std::uint64_t>(saturatingInt64(number->number)));
    list.push_back(json{{"id", std::to_string(id)},
                        {"name", screen.localizedName},
                        {"frame", rectJSON(screens.displayBounds(id))},
                        {"scale", screen.backingScaleFactor},
                        {"primary", id == main}});
  }
  std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
    return a["primary"] == true && b["primary"] != true;
  });
  return list;
}

}  // namespace deskhand
