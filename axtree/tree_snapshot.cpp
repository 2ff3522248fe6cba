#include "axtree/tree_snapshot.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "axtree/element_refs.h"
#include "axtree/graphemes.h"
#include "server/gates.h"
#include "server/helper_error.h"
#include "server/json_params.h"
#include "windows/ax_read.h"
#include "windows/window_inventory.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

constexpr std::size_t kNameLength = 200;
constexpr std::size_t kValueLength = 300;

bool filteredAction(const std::string& a) {
  return a == "AXScrollToVisible" || a == "AXShowDefaultUI" || a == "AXShowAlternateUI";
}

// One call's walk. The recursion of the tree is unrolled onto `frames_`, so
// neither a deep tree nor one that lists its own ancestors can overflow the
// stack; the visit order, budgets and output are those of a depth-first
// recursive walk.
class Walk {
 public:
  Walk(Context& context, platform::WindowNumber window, std::int64_t depthLimit, std::int64_t maxNodes)
      : ax_(context.platform.accessibility()),
        roles_(context.state.ACTIONABLE_ROLES),
        prefix_("w" + std::to_string(window) + "."),
        depthLimit_(depthLimit),
        maxNodes_(std::min(maxNodes, kWalkNodeCeiling)),
        maxVisits_(std::min(visitBudget(maxNodes), kWalkVisitCeiling)) {}

  void run(const platform::Element& root) {
    visit(root, 0, 0);
    while (!frames_.empty() && !truncated_) {
      Frame& top = frames_.back();
      if (top.next == top.children.size()) {
        frames_.pop_back();
        continue;
      }
      platform::Element child = std::move(top.children[top.next++]);
      std::int64_t level = top.level, shown = top.shown;  // `top` may move in visit()
      visit(child, level, shown);
    }
    frames_.clear();
  }

  json nodes_ = json::array();
  std::vector<platform::Element> shown_;
  bool truncated_ = false;

 private:
  struct Frame {
    std::vector<platform::Element> children;
    std::size_t next = 0;
    std::int64_t level;  // of the children
    std::int64_t shown;  // shown ancestors of the children
  };

  static std::int64_t visitBudget(std::int64_t maxNodes) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    if (maxNodes > limit / 20) return limit;
    if (maxNodes < std::numeric_limits<std::int64_t>::min() / 20) return std::numeric_limits<std::int64_t>::min();
    return maxNodes * 20;
  }

  void visit(const platform::Element& element, std::int64_t level, std::int64_t shown) {
    if (static_cast<std::int64_t>(nodes_.size()) >= maxNodes_) {
      truncated_ = true;
      return;
    }
    if (++visits_ > maxVisits_) {
      truncated_ = true;
      return;
    }

    std::string role = axString(ax_, element, "AXRole").value_or("AXUnknown");
    auto subrole = axString(ax_, element, "AXSubrole");
    bool secure = subrole && *subrole == "AXSecureTextField";
    std::optional<std::string> name;
    for (const char* attribute : {"AXTitle", "AXDescription", "AXLabel", "AXHelp"}) {
      name = axString(ax_, element, attribute);
      if (name) break;
    }
    std::optional<std::string> value;
    if (!secure) value = axString(ax_, element, "AXValue");
    auto actions = axActions(ax_, element);
    std::erase_if(actions, filteredAction);

    bool isShown = name || (value && role != "AXGroup") || roles_.count(role) > 0 || role == "AXStaticText";
    std::int64_t childShown = shown;
    if (isShown && level >= 1) {
      shown_.push_back(element);
      json node{{"ref", prefix_ + std::to_string(shown_.size())}, {"role", shortName(cutter_, role)}, {"depth", shown}};
      if (name) node["name"] = cutter_.prefix(*name, kNameLength);
      if (value && (!name || *value != *name)) node["value"] = cutter_.prefix(*value, kValueLength);
      if (auto frame = axFrame(ax_, element)) node["frame"] = rectJSON(*frame);
      if (!actions.empty()) {
        json list = json::array();
        for (const auto& a : actions) list.push_back(shortName(cutter_, a));
        node["actions"] = std::move(list);
      }
      if (secure) node["secure"] = true;
      auto enabled = axAttr(ax_, element, "AXEnabled");
      if (enabled && enabled->kind == platform::Value::Kind::Boolean && enabled->number == 0) node["disabled"] = true;
      nodes_.push_back(std::move(node));
      childShown = shown + 1;
    }

    if (level < depthLimit_) {
      auto children = axChildren(ax_, element);
      if (!children.empty()) frames_.push_back(Frame{std::move(children), 0, level + 1, childShown});
    }
  }

  platform::Accessibility& ax_;
  const std::unordered_set<std::string>& roles_;
  const std::string prefix_;
  const std::int64_t depthLimit_;
  const std::int64_t maxNodes_;
  const std::int64_t maxVisits_;
  std::int64_t visits_ = 0;
  std::vector<Frame> frames_;
  GraphemeCutter cutter_;
};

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

  Walk walk(context, *window, depth, maxNodes);
  walk.run(element);
  installRefs(context.state, std::to_string(*window), std::move(walk.shown_));
  return json{{"nodes", std::move(walk.nodes_)}, {"truncated", walk.truncated_}};
}

}  // namespace deskhand
