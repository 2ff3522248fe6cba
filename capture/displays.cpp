#include "capture/displays.h"

#include <algorithm>

#include "vocabulary/json_params.h"
#include "windows/display_frames.h"

namespace deskhand {

using json = nlohmann::json;

json displays(Context& context) {
  auto& screens = context.platform.displays();
  const platform::DisplayId main = screens.mainDisplayId();
  json list = json::array();
  for (const auto& screen : screens.screens()) {
    auto found = displayIdOf(screen);
    if (!found) continue;
    const platform::DisplayId id = *found;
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
