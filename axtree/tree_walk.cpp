#include "axtree/tree_walk.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "text/graphemes.h"
#include "vocabulary/json_params.h"
#include "vocabulary/helper_error.h"
#include "windows/ax_read.h"
#include "windows/window_inventory.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

constexpr std::size_t kNameLength = 200;
constexpr std::size_t kValueLength = 300;

// Everything a visit reads of an element, asked in one go. The value comes
// last: it is asked only of an element that is not a secure text field.
enum Attribute : std::size_t {
  kRole, kSubrole, kTitle, kDescription, kLabel, kHelp, kEnabled, kChildren, kFocused, kSelected, kExpanded
};
const std::vector<std::string> kNodeAttributes = {"AXRole",  "AXSubrole", "AXTitle",   "AXDescription",
                                                  "AXLabel", "AXHelp",    "AXEnabled", "AXChildren"};
// Read besides, for a walk that reports states; their states cost the
// toolkits that keep them as flags nothing more.
const std::vector<std::string> kNodeAttributesWithStates = {
    "AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXLabel",   "AXHelp",
    "AXEnabled", "AXChildren", "AXFocused", "AXSelected", "AXExpanded"};
const std::vector<std::string> kUnlessSecure = {"AXValue"};
// Frames are read for the nodes shown only, all together after the walk:
// placing an element on screen is what costs an application most.
const std::vector<std::string> kFrameAttributes = {"AXPosition", "AXSize"};

// Elements read ahead of the walk, breadth first, as a multiple of the nodes
// asked for: enough for the walk on most windows without reading a huge
// tree's far corners that it never reaches. Never more than kReadAheadCap,
// whatever the budgets: what the walk reaches beyond it is read as it goes.
constexpr std::int64_t kReadAheadPerNode = 2;
constexpr std::int64_t kReadAheadExtra = 32;
constexpr std::int64_t kReadAheadCap = 1024;
// The most elements one read asks for: the readings of a batch are held at
// once, so this bounds a walk's memory beyond its output.
constexpr std::size_t kBatch = 256;

// Reads the elements at most kBatch at a time and hands each reading, with
// the element's index, to `use` as its batch arrives (an element the
// backend left unanswered is not handed on).
template <class Use>
void readInBatches(platform::Accessibility& ax, const std::vector<platform::Element>& elements,
                   const std::vector<std::string>& attributes, const std::vector<std::string>& unlessSecure, Use use) {
  for (std::size_t from = 0; from < elements.size(); from += kBatch) {
    std::vector<platform::ElementReading> readings;
    if (elements.size() <= kBatch) {
      readings = ax.readElements(elements, attributes, unlessSecure);
    } else {
      auto first = elements.begin() + static_cast<std::ptrdiff_t>(from);
      std::vector<platform::Element> batch(first, first + static_cast<std::ptrdiff_t>(std::min(kBatch, elements.size() - from)));
      readings = ax.readElements(batch, attributes, unlessSecure);
    }
    const std::size_t count = std::min(readings.size(), std::min(kBatch, elements.size() - from));
    for (std::size_t i = 0; i < count; ++i) use(from + i, std::move(readings[i]));
  }
}

bool filteredAction(const std::string& a) {
  return a == "AXScrollToVisible" || a == "AXShowDefaultUI" || a == "AXShowAlternateUI";
}

bool isTrue(const platform::CopyResult& r) {
  return r.code == platform::ax::kSuccess && r.value && r.value->isNumber() && r.value->number != 0;
}

// One call's walk. The recursion of the tree is unrolled onto `frames_`, so
// neither a deep tree nor one that lists its own ancestors can overflow the
// stack; the visit order, budgets and output are those of a depth-first
// recursive walk.
class Walk {
 public:
  Walk(Context& context, platform::WindowNumber window, const WalkOptions& options, WalkResult& out)
      : ax_(context.platform.accessibility()),
        roles_(context.state.ACTIONABLE_ROLES),
        prefix_("w" + std::to_string(window) + "."),
        states_(options.states),
        attributes_(options.states ? kNodeAttributesWithStates : kNodeAttributes),
        count_(attributes_.size() + kUnlessSecure.size()),
        depthLimit_(options.depth),
        maxNodes_(std::min(options.maxNodes, kWalkNodeCeiling)),
        maxVisits_(std::min(visitBudget(options.maxNodes), kWalkVisitCeiling)),
        nodes_(out.nodes),
        shown_(out.shown),
        placements_(out.placements),
        descriptions_(out.descriptions),
        labels_(out.labels),
        valueIsName_(out.valueIsName),
        truncated_(out.truncated),
        incomplete_(out.incomplete),
        rootFailure_(out.rootFailure) {}

  void run(const platform::Element& root) {
    readAhead(root);
    walk(root);
  }

 private:
  void walk(const platform::Element& root) {
    visit(root, 0, 0, nullptr);
    while (!frames_.empty() && !truncated_) {
      Frame& top = frames_.back();
      if (top.next == top.children.size()) {
        frames_.pop_back();
        continue;
      }
      if (budgetSpent()) {
        truncated_ = true;
        break;
      }
      readSiblingsFrom(top.children, top.next);
      Parentage parentage{top.anchor, top.prefix, static_cast<std::int64_t>(top.next)};
      platform::Element child = std::move(top.children[top.next++]);
      std::int64_t level = top.level, shown = top.shown;  // `top` may move in visit()
      visit(child, level, shown, &parentage);
    }
    frames_.clear();
  }

  bool budgetSpent() const { return static_cast<std::int64_t>(nodes_.size()) >= maxNodes_ || visits_ >= maxVisits_; }

  struct Frame {
    std::vector<platform::Element> children;
    std::size_t next = 0;
    std::int64_t level;  // of the children
    std::int64_t shown;  // shown ancestors of the children
    // The children's nearest lasting ancestor, and the steps from it to
    // their parent (empty when the parent is that ancestor).
    platform::Element anchor;
    std::string prefix;
  };

  // Where a visited element stands: under what, and at which place in the list.
  struct Parentage {
    platform::Element anchor;
    std::string prefix;
    std::int64_t position;
  };

  // The step down to a transient element: its index (as its platform
  // numbers it, else its place in the list), role and name.
  static std::string stepTo(const platform::Element& element, std::int64_t position, const std::string& role,
                            const std::optional<std::string>& name) {
    const std::int64_t index = element->indexInParent();
    std::string step = std::to_string(index >= 0 ? index : position);
    step += '\x1f';
    step += role;
    step += '\x1f';
    if (name) step += *name;
    return step;
  }

  static std::int64_t visitBudget(std::int64_t maxNodes) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    if (maxNodes > limit / 20) return limit;
    if (maxNodes < std::numeric_limits<std::int64_t>::min() / 20) return std::numeric_limits<std::int64_t>::min();
    return maxNodes * 20;
  }

  void visit(const platform::Element& element, std::int64_t level, std::int64_t shown, const Parentage* parentage) {
    if (budgetSpent()) {
      truncated_ = true;
      return;
    }
    ++visits_;

    platform::ElementReading r = take(element);
    auto& a = r.attributes;
    noteUnread(a, level);
    // A list of children the platform could give only in part (what shows
    // of a sheet of a million cells): the snapshot is not the whole.
    if (a[kChildren].partial) incomplete_ = true;
    std::string role = stringOf(std::move(a[kRole])).value_or("AXUnknown");
    auto subrole = stringOf(std::move(a[kSubrole]));
    bool secure = subrole && *subrole == "AXSecureTextField";
    std::optional<std::string> label;
    if (states_) label = stringOf(platform::CopyResult(a[kLabel]));
    std::optional<std::string> name;
    for (std::size_t attribute : {kTitle, kDescription, kLabel, kHelp}) {
      name = stringOf(std::move(a[attribute]));
      if (name) break;
    }
    std::optional<std::string> value;
    if (!secure) value = stringOf(std::move(a[attributes_.size()]));
    auto actions = actionsOf(std::move(r.actions));
    std::erase_if(actions, filteredAction);

    std::optional<Placement> placement;
    if (parentage != nullptr && parentage->anchor && element->transient())
      placement = Placement{parentage->anchor, parentage->prefix + stepTo(element, parentage->position, role, name)};

    bool isShown = name || (value && role != "AXGroup") || roles_.count(role) > 0 || role == "AXStaticText";
    std::int64_t childShown = shown;
    if (isShown && level >= 1) {
      shown_.push_back(element);
      placements_.push_back(placement);
      json node{{"ref", prefix_ + std::to_string(shown_.size())}, {"role", shortName(cutter_, role)}, {"depth", shown}};
      if (name) node["name"] = cutter_.prefix(*name, kNameLength);
      if (value && (!name || *value != *name)) node["value"] = cutter_.prefix(*value, kValueLength);
      if (!actions.empty()) {
        json list = json::array();
        for (const auto& action : actions) list.push_back(shortName(cutter_, action));
        node["actions"] = std::move(list);
      }
      if (secure) node["secure"] = true;
      const auto& enabled = a[kEnabled];
      if (enabled.code == platform::ax::kSuccess && enabled.value &&
          enabled.value->kind == platform::Value::Kind::Boolean && enabled.value->number == 0)
        node["disabled"] = true;
      if (states_) {
        json states = statesOf(a, role, value);
        if (!states.empty()) node["states"] = std::move(states);
        descriptions_.push_back(stringOf(std::move(a[kDescription])));
        labels_.push_back(label && label != name ? std::move(label) : std::nullopt);
        valueIsName_.push_back(value && name && *value == *name);
      }
      nodes_.push_back(std::move(node));
      childShown = shown + 1;
    }

    if (level < depthLimit_) {
      auto children = childrenOf(std::move(a[kChildren]));
      if (!children.empty()) {
        Frame frame{std::move(children), 0, level + 1, childShown, element, {}};
        if (placement) {
          frame.anchor = placement->anchor;
          frame.prefix = placement->steps + '\x1e';
        }
        frames_.push_back(std::move(frame));
      }
    }
  }

  // What a host acting on the element needs to know of it besides its value.
  static json statesOf(const std::vector<platform::CopyResult>& a, const std::string& role,
                       const std::optional<std::string>& value) {
    json states = json::array();
    if (isTrue(a[kFocused])) states.push_back("focused");
    if (isTrue(a[kSelected])) states.push_back("selected");
    const auto& expanded = a[kExpanded];
    if (expanded.code == platform::ax::kSuccess && expanded.value && expanded.value->isNumber())
      states.push_back(expanded.value->number != 0 ? "expanded" : "collapsed");
    // A check box's or radio button's value is its checked state.
    if ((role == "AXCheckBox" || role == "AXRadioButton") && value)
      states.push_back(*value == "0" ? "unchecked" : "checked");
    return states;
  }

  static bool unread(std::int32_t code) {
    return code == platform::ax::kCannotComplete || code == platform::ax::kFailure ||
           code == platform::ax::kAPIDisabled;
  }

  // An element that went away meanwhile is not missing from the tree; one
  // whose application did not answer is.
  void noteUnread(const std::vector<platform::CopyResult>& a, std::int64_t level) {
    const std::int32_t role = a[kRole].code, children = a[kChildren].code;
    if (level == 0) {
      if (unread(children) || children == platform::ax::kNotImplemented) rootFailure_ = children;
      else if (unread(role)) rootFailure_ = role;
      return;
    }
    if (unread(role) || unread(children)) incomplete_ = true;
  }

  // Reads the first levels of the tree before the walk, one batch a level.
  void readAhead(const platform::Element& root) {
    if (maxNodes_ <= 0 || maxVisits_ <= 0) return;
    std::int64_t budget = std::min({maxVisits_, maxNodes_ * kReadAheadPerNode + kReadAheadExtra, kReadAheadCap});
    std::vector<platform::Element> level{root};
    for (std::int64_t depth = 0; !level.empty() && budget > 0; ++depth) {
      if (static_cast<std::int64_t>(level.size()) > budget) level.resize(static_cast<std::size_t>(budget));
      budget -= static_cast<std::int64_t>(level.size());
      std::vector<platform::Element> next;
      readInBatches(level, attributes_, kUnlessSecure, [&](std::size_t i, platform::ElementReading&& reading) {
        if (depth < depthLimit_ && reading.attributes.size() == count_) {
          const auto& children = reading.attributes[kChildren];
          if (children.code == platform::ax::kSuccess && children.value &&
              children.value->kind == platform::Value::Kind::List)
            // Only as many as the read-ahead will still read: a wide level
            // does not collect handles that are thrown away.
            for (const auto& item : children.value->list)
              if (item.kind == platform::Value::Kind::Element && item.element &&
                  static_cast<std::int64_t>(next.size()) < budget)
                next.push_back(item.element);
        }
        keep(level[i], std::move(reading));
      });
      level = std::move(next);
    }
  }

  template <class Use>
  void readInBatches(const std::vector<platform::Element>& elements, const std::vector<std::string>& attributes,
                     const std::vector<std::string>& unlessSecure, Use use) {
    deskhand::readInBatches(ax_, elements, attributes, unlessSecure, use);
  }

  // Makes sure the sibling about to be visited has been read: when it has
  // not, it is read together with the next unread siblings, as many as the
  // remaining visits could reach (each takes one) and at most a batch. So
  // the reads follow the budget, not the length of a long list.
  void readSiblingsFrom(const std::vector<platform::Element>& siblings, std::size_t from) {
    if (readings_.find(siblings[from].get()) != readings_.end()) return;
    const std::size_t reachable =
        static_cast<std::size_t>(std::clamp<std::int64_t>(maxVisits_ - visits_, 1, static_cast<std::int64_t>(kBatch)));
    std::vector<platform::Element> batch;
    for (std::size_t i = from; i < siblings.size() && batch.size() < reachable; ++i)
      if (readings_.find(siblings[i].get()) == readings_.end()) batch.push_back(siblings[i]);
    auto readings = ax_.readElements(batch, attributes_, kUnlessSecure);
    for (std::size_t i = 0; i < batch.size() && i < readings.size(); ++i) keep(batch[i], std::move(readings[i]));
  }

  void keep(const platform::Element& element, platform::ElementReading reading) {
    if (reading.attributes.size() != count_) return;
    readings_.try_emplace(element.get(), element, std::move(reading));
  }

  // What was read of the element (each reading serves one visit), or a fresh reading.
  platform::ElementReading take(const platform::Element& element) {
    auto it = readings_.find(element.get());
    if (it != readings_.end()) {
      platform::ElementReading r = std::move(it->second.second);
      readings_.erase(it);
      return r;
    }
    auto fresh = ax_.readElements({element}, attributes_, kUnlessSecure);
    if (fresh.size() == 1 && fresh[0].attributes.size() == count_) return std::move(fresh[0]);
    // Unanswered: as unread as a failed read.
    platform::ElementReading none;
    none.attributes.resize(count_, platform::CopyResult{platform::ax::kFailure, std::nullopt});
    return none;
  }

  platform::Accessibility& ax_;
  const std::unordered_set<std::string>& roles_;
  const std::string prefix_;
  const bool states_;
  const std::vector<std::string>& attributes_;
  const std::size_t count_;  // answers of a whole reading: attributes_, then the value
  const std::int64_t depthLimit_;
  const std::int64_t maxNodes_;
  const std::int64_t maxVisits_;
  std::int64_t visits_ = 0;
  std::vector<Frame> frames_;
  // Readings not yet used, by element; the entry holds the element, so its
  // address cannot be reused by another meanwhile.
  std::unordered_map<const platform::ElementObject*, std::pair<platform::Element, platform::ElementReading>> readings_;
  GraphemeCutter cutter_;
  json& nodes_;
  std::vector<platform::Element>& shown_;
  std::vector<std::optional<Placement>>& placements_;
  std::vector<std::optional<std::string>>& descriptions_;
  std::vector<std::optional<std::string>>& labels_;
  std::vector<bool>& valueIsName_;
  bool& truncated_;
  bool& incomplete_;
  std::int32_t& rootFailure_;
};

}  // namespace

void throwUnreadable(Context& context, platform::WindowNumber window, std::int32_t code) {
  auto info = windowInfo(context.platform, window);
  const std::string app = info && !info->owner.empty() ? info->owner : "the application of window " + std::to_string(window);
  if (code == platform::ax::kNotImplemented) {
    // The application's name may be an interpreter's or a launcher's: the
    // window's own title and program say which window is meant.
    std::string step = "window " + std::to_string(window);
    if (info && info->title && !info->title->empty()) step += " \"" + *info->title + "\"";
    if (info) {
      if (auto running = context.platform.workspace().runningApplication(info->pid);
          running && running->executablePath && !running->executablePath->empty()) {
        const std::string& path = *running->executablePath;
        step += " is drawn by the program " + path.substr(path.rfind('/') + 1) + " (pid " + std::to_string(info->pid) + ")";
      } else {
        step += " is drawn by process " + std::to_string(info->pid);
      }
    }
    step += ", which offers no accessibility objects; screenshots, clicks and keys still work on it";
    throw HelperError("failed", app + " has no accessibility tree", std::nullopt, std::move(step));
  }
  if (code == platform::ax::kCannotComplete) throw HelperError("failed", app + " is not responding");
  throw HelperError("failed", "the accessibility tree of " + app + " could not be read (" + std::to_string(code) + ")");
}

WalkResult walkTree(Context& context, platform::WindowNumber window, const platform::Element& root,
                    const WalkOptions& options) {
  WalkResult out;
  Walk walk(context, window, options, out);
  walk.run(root);
  return out;
}

void readFrames(Context& context, WalkResult& walk, const std::vector<std::size_t>* which) {
  std::vector<platform::Element> elements;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < walk.shown.size(); ++i) at.push_back(i);
  if (which != nullptr) at = *which;
  for (std::size_t i : at) elements.push_back(walk.shown[i]);
  readInBatches(context.platform.accessibility(), elements, kFrameAttributes, {},
                [&](std::size_t i, platform::ElementReading&& reading) {
                  const auto& r = reading.attributes;
                  if (r.size() != kFrameAttributes.size()) return;
                  if (auto frame = frameOf(r[0], r[1])) walk.nodes[at[i]]["frame"] = rectJSON(*frame);
                });
}

std::string stableRefOf(Context& context, const WalkResult& walk, std::size_t at, platform::WindowNumber window) {
  const Placement* placement = at < walk.placements.size() && walk.placements[at] ? &*walk.placements[at] : nullptr;
  return context.state.stableRefs.refFor(walk.shown[at], window, placement);
}

void readSecureFill(Context& context, WalkResult& walk, const std::vector<std::size_t>* which) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < walk.shown.size(); ++i)
    if ((which == nullptr || std::find(which->begin(), which->end(), i) != which->end()) &&
        walk.nodes[i].value("secure", false))
      at.push_back(i);
  std::vector<platform::Element> elements;
  for (std::size_t i : at) elements.push_back(walk.shown[i]);
  static const std::vector<std::string> kLength = {"AXNumberOfCharacters"};
  readInBatches(context.platform.accessibility(), elements, kLength, {},
                [&](std::size_t i, platform::ElementReading&& reading) {
                  const auto& r = reading.attributes;
                  if (r.size() != 1 || r[0].code != platform::ax::kSuccess || !r[0].value || !r[0].value->isNumber())
                    return;
                  json& node = walk.nodes[at[i]];
                  if (!node.contains("states")) node["states"] = json::array();
                  node["states"].push_back(r[0].value->number > 0 ? "filled" : "empty");
                });
}

}  // namespace deskhand
