#include "windows/point_visibility.h"

#include "vocabulary/json_params.h"
#include "windows/window_inventory.h"

namespace deskhand {

using json = nlohmann::json;

json pointVisible(Context& context, const json& params) {
  const json no{{"visible", false}};
  const std::string* text = readText(params, "window");
  if (text == nullptr) return no;
  auto target = parseUInt32Id(*text);
  if (!target) return no;
  auto x = readNumber(params, "x");
  if (!x) return no;
  auto y = readNumber(params, "y");
  if (!y) return no;

  platform::Pid parent = context.platform.system().parentPid();
  platform::Pid self = context.platform.system().currentPid();
  for (const auto& w : allWindows(context.platform, true)) {
    if (w.layer < 0 || w.pid == parent || w.pid == self) continue;
    if (rectContains(w.frame, *x, *y)) return json{{"visible", w.id == *target}};
  }
  return no;
}

}  // namespace deskhand
