#include "axtree/window_views.h"

#include "axtree/layout_labels.h"
#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/window_inventory.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

// A search reads this many shown elements unless asked otherwise.
constexpr double kFindNodes = 5000;
constexpr double kFindNodesMost = 20000;

void useStableRefs(Context& context, WalkResult& walk, platform::WindowNumber window) {
  for (std::size_t i = 0; i < walk.shown.size() && i < walk.nodes.size(); ++i)
    walk.nodes[i]["ref"] = stableRefOf(context, walk, i, window);
}

// The names (else roles) of a node's ancestors in the flat list, outermost first.
json pathOf(const json& nodes, std::size_t at) {
  std::vector<std::string> names;
  std::int64_t want = nodes[at].value("depth", std::int64_t{0}) - 1;
  for (std::size_t i = at; i-- > 0 && want >= 0;) {
    if (nodes[i].value("depth", std::int64_t{0}) != want) continue;
    names.push_back(nodes[i].contains("name") ? nodes[i]["name"].get<std::string>() : nodes[i].value("role", std::string()));
    --want;
  }
  return json(std::vector<std::string>(names.rbegin(), names.rend()));
}

}  // namespace

WalkResult readWindowView(Context& context, platform::WindowNumber window, const WalkOptions& options) {
  requireAccessibility(context);
  auto [element, pid] = axWindow(context.platform, window);
  WalkResult walk = walkTree(context, window, element, options);
  if (walk.rootFailure != platform::ax::kSuccess) throwUnreadable(context, window, walk.rootFailure);
  return walk;
}

json snapshot(Context& context, const json& params) {
  allowOnly(params, {"window", "depth", "maxNodes"}, "snapshot");
  const std::uint32_t window = requireWindowId(params);
  WalkOptions options;
  options.depth = static_cast<std::int64_t>(boundedNumber(params, "depth", 0, 1000, 25));
  options.maxNodes = static_cast<std::int64_t>(boundedNumber(params, "maxNodes", 1, kWalkNodeCeiling, 400));
  options.states = true;
  WalkResult walk = readWindowView(context, window, options);
  readFrames(context, walk);
  readSecureFill(context, walk);
  nameFieldsByLayout(walk);
  useStableRefs(context, walk, window);
  return json{{"nodes", std::move(walk.nodes)}, {"truncated", walk.truncated || walk.incomplete}};
}

void readForQueries(Context& context, WalkResult& walk) {
  // A field's name may come from its label's place: every frame is read
  // first, so that a match shows the name a snapshot shows.
  readFrames(context, walk);
  nameFieldsByLayout(walk);
  readSecureFill(context, walk);
}

std::vector<json> matchesInRead(Context& context, const WalkResult& walk, platform::WindowNumber window,
                                const ElementQuery& query, std::size_t limit, bool* more) {
  std::vector<json> out;
  if (more != nullptr) *more = false;
  for (std::size_t i = 0; i < walk.nodes.size(); ++i) {
    const std::optional<std::string> none;
    if (!query.matches(walk.nodes[i], i < walk.descriptions.size() ? walk.descriptions[i] : none)) continue;
    if (out.size() == limit) {
      if (more != nullptr) *more = true;
      break;
    }
    json node = walk.nodes[i];
    node["ref"] = context.state.stableRefs.refFor(walk.shown[i], window);
    node["path"] = pathOf(walk.nodes, i);
    node.erase("depth");
    out.push_back(std::move(node));
  }
  return out;
}

std::vector<json> matchesIn(Context& context, WalkResult& walk, platform::WindowNumber window,
                            const ElementQuery& query, std::size_t limit, bool* more) {
  // A field's name may come from its label's place: every frame is read
  // first, so that a match shows the name a snapshot shows.
  readFrames(context, walk);
  nameFieldsByLayout(walk);
  // States that depend on a second read.
  if (query.state && (*query.state == "filled" || *query.state == "empty")) readSecureFill(context, walk);
  std::vector<std::size_t> hits;
  if (more != nullptr) *more = false;
  for (std::size_t i = 0; i < walk.nodes.size(); ++i) {
    const std::optional<std::string> none;
    if (!query.matches(walk.nodes[i], i < walk.descriptions.size() ? walk.descriptions[i] : none)) continue;
    if (hits.size() == limit) {
      if (more != nullptr) *more = true;
      break;
    }
    hits.push_back(i);
  }
  if (!query.state || (*query.state != "filled" && *query.state != "empty")) readSecureFill(context, walk, &hits);
  std::vector<json> out;
  for (std::size_t i : hits) {
    json node = walk.nodes[i];
    node["ref"] = stableRefOf(context, walk, i, window);
    node["path"] = pathOf(walk.nodes, i);
    node.erase("depth");
    out.push_back(std::move(node));
  }
  return out;
}

json find(Context& context, const json& params) {
  allowOnly(params, {"window", "role", "name", "value", "text", "exact", "state", "limit", "maxNodes"}, "find");
  const std::uint32_t window = requireWindowId(params);
  ElementQuery query = readQuery(params);
  const auto limit = static_cast<std::size_t>(boundedNumber(params, "limit", 1, 200, 20));
  WalkOptions options;
  options.depth = 1000;
  options.maxNodes = static_cast<std::int64_t>(boundedNumber(params, "maxNodes", 1, kFindNodesMost, kFindNodes));
  options.states = true;
  WalkResult walk = readWindowView(context, window, options);
  bool more = false;
  auto matches = matchesIn(context, walk, window, query, limit, &more);
  json out{{"matches", std::move(matches)}, {"truncated", walk.truncated || walk.incomplete}};
  if (more) out["more"] = true;
  return out;
}

}  // namespace deskhand
