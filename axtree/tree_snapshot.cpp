#include "axtree/tree_snapshot.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "axtree/element_refs.h"
#include "text/graphemes.h"
#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/ax_read.h"
#include "windows/window_inventory.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

std::int64_t integerParam(const json& params, const char* key, std::int64_t fallback) {
  auto n = readNumber(params, key);
  return n ? saturatingInt64(*n) : fallback;
}

}  // namespace

json axTree(Context& context, const json& params) {
  requireAccessibility(context);
  const std::string* text = readText(params, "window");
  std::optional<std::uint32_t> window;
  if (text != nullptr) window = parseUInt32Id(*text);
  if (!window) throw HelperError("not_found", "name a window");
  auto [element, pid] = axWindow(context.platform, *window);
  std::int64_t depth = integerParam(params, "depth", 25);
  std::int64_t maxNodes = integerParam(params, "maxNodes", 400);

  WalkResult walk = walkTree(context, *window, element, WalkOptions{depth, maxNodes});
  if (walk.rootFailure != platform::ax::kSuccess) throwUnreadable(context, *window, walk.rootFailure);
  readFrames(context, walk);
  installRefs(context.state, std::to_string(*window), std::move(walk.shown));
  return json{{"nodes", std::move(walk.nodes)}, {"truncated", walk.truncated || walk.incomplete}};
}

}  // namespace deskhand
