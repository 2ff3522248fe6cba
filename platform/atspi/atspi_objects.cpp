#include "platform/atspi/atspi_objects.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "platform/atspi/atspi_act.h"
#include "platform/atspi/atspi_effects.h"
#include "platform/atspi/atspi_lists_elsewhere.h"
#include "platform/atspi/atspi_roles.h"

namespace deskhand::atspi {

using platform::CopyResult;
using platform::Value;
namespace ax = platform::ax;

namespace {

constexpr std::uint32_t kScrollAnywhere = 4;

NodeFields fieldsFor(const std::vector<std::string>& attributes, bool actions) {
  NodeFields f{true, false, actions, false, false, false};
  for (const auto& a : attributes) {
    if (a == "AXPosition" || a == "AXSize") f.extents = true;
    if (a == "AXValue") f.value = true;
    if (a == "AXLabel") f.label = true;
    if (a == "AXNumberOfCharacters") f.length = true;
    if (a == "AXChildren") f.children = true;
  }
  return f;
}

NodeFields fieldsFor(std::string_view attribute) { return fieldsFor({std::string(attribute)}, false); }

bool sameRect(const platform::Rect& a, const platform::Rect& b) {
  return std::lround(a.x) == std::lround(b.x) && std::lround(a.y) == std::lround(b.y) &&
         std::lround(a.width) == std::lround(b.width) && std::lround(a.height) == std::lround(b.height);
}

std::optional<Node> readOne(const ObjectElement& e, const NodeFields& fields) {
  auto nodes = readNodes(*e.app, {e.path}, fields);
  if (nodes.empty()) return std::nullopt;
  return std::move(nodes.front());
}

// Whether the object's text now is what was written. Some toolkits (Firefox)
// say yes to a write and change nothing, so it is read back, briefly waited
// for. A password's text is never read: its length is compared.
bool textReads(Application& app, const std::string& path, const std::string& written, bool secret) {
  std::int32_t characters = 0;
  for (unsigned char c : written) characters += (c & 0xC0) != 0x80;
  return becomesTrue(4, std::chrono::milliseconds(25), [&]() -> std::optional<bool> {
    auto now = readText(app, path, secret ? 0 : characters + 1);
    if (!now) return std::nullopt;
    return now->length == characters && (secret || now->text == written);
  });
}

// A text without the object replacement characters (U+FFFC) that stand for
// embedded objects (a link inside a paragraph, in web engines): they are not
// part of what a person reads.
std::string withoutObjectCharacters(const std::string& text) {
  static constexpr std::string_view kObject = "\xEF\xBF\xBC";
  if (text.find(kObject) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, kObject.size(), kObject) == 0) {
      i += kObject.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// A check box, toggle or radio button (or such a menu item), which a press
// must check or uncheck. A radio button already checked stays so: nothing to
// see.
bool checkable(const Node& node) {
  static const std::set<std::uint32_t> roles = {7 /*check box*/, 62 /*toggle*/, 44 /*radio*/,
                                                8 /*check menu item*/, 45 /*radio menu item*/};
  if (roles.count(node.role) == 0) return false;
  const bool radio = node.role == 44 || node.role == 45;
  return !(radio && node.has(state::kChecked));
}

// Whether the object's checked state leaves `before` soon after a press.
// Some toolkits (Chromium) say yes to a press and change nothing, or change
// it a moment later.
bool checkedStateChanges(const ObjectElement& e, bool before) {
  return becomesTrue(6, std::chrono::milliseconds(20), [&]() -> std::optional<bool> {
    auto nodes = readNodes(*e.app, {e.path}, NodeFields{true, false, false, false, false, false});
    if (nodes.empty() || nodes[0].status != Node::Status::Read) return std::nullopt;
    return nodes[0].has(state::kChecked) != before;
  });
}

struct ValueRange {
  std::optional<double> current, minimum, maximum;
};

ValueRange valueRange(Application& app, const std::string& path, bool currentOnly = false) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  ValueRange range;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  for (auto [name, into] : {std::pair{"CurrentValue", &range.current}, std::pair{"MinimumValue", &range.minimum},
                            std::pair{"MaximumValue", &range.maximum}}) {
    if (currentOnly && into != &range.current) continue;
    batch.call(app.busName(), path, kProperties, "Get", property("org.a11y.atspi.Value", name),
               [into](sd_bus_message* r, CallError) {
                 double v = 0;
                 if (readVariant(r, "d", &v) && std::isfinite(v)) *into = v;
               });
  }
  batch.run();
  // A range that says nothing (both ends 0, or upside down) bounds nothing.
  if (range.minimum && range.maximum && *range.minimum >= *range.maximum) range.minimum = range.maximum = std::nullopt;
  return range;
}

// Whether a number written shows: the value is the one asked for, or (a
// toolkit rounds to its steps and digits) it left the one before.
bool numberReads(Application& app, const std::string& path, double written, std::optional<double> before) {
  return becomesTrue(4, std::chrono::milliseconds(25), [&]() -> std::optional<bool> {
    auto now = valueRange(app, path, true).current;
    if (!now) return std::nullopt;
    return *now == written || (before && *now != *before);
  });
}

// A number as text, whole: "30", "-2.5", "1e3"; absent for anything else.
std::optional<double> parseNumber(const std::string& text) {
  double number = 0;
  const char* begin = text.data();
  auto [end, ec] = std::from_chars(begin, begin + text.size(), number);
  if (ec != std::errc() || end != begin + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

// Where the objects of a surface of unknown place start: their frames are left out.
constexpr platform::Point kNowhere{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};

// An open pop-over menu of a toolkit that places objects within their
// surface (GTK 4): a surface of its own, which the window list does not
// show, so where its objects are on the screen is not known.
bool popOver(const Node& node, Application& app) {
  if (node.role != 33 && node.role != 41) return false;
  const ToolkitTraits traits = toolkitTraits(app);
  return traits.placesWithinWindow && !traits.marksOpenMenusShowing && node.has(state::kVisible);
}

}  // namespace

std::int32_t codeOf(Node::Status status) {
  switch (status) {
    case Node::Status::Read: return ax::kSuccess;
    case Node::Status::Gone: return ax::kInvalidUIElement;
    case Node::Status::TimedOut: return ax::kCannotComplete;
    case Node::Status::Unreachable: return ax::kAPIDisabled;
    case Node::Status::Failed: return ax::kFailure;
  }
  return ax::kFailure;
}

std::int32_t codeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return ax::kSuccess;
    case Outcome::Gone: return ax::kInvalidUIElement;
    case Outcome::Unsupported: return ax::kActionUnsupported;
    case Outcome::TimedOut: return ax::kCannotComplete;
    case Outcome::Unreachable: return ax::kAPIDisabled;
    case Outcome::NotSent: return ax::kCannotComplete;
    case Outcome::StillActing: return ax::kStillActing;
    case Outcome::Refused: return ax::kFailure;
  }
  return ax::kFailure;
}

std::int32_t codeOf(const WatchedAction& done) {
  if (!done.watched) return ax::kCannotComplete;  // not sent: it could not have been confirmed
  if (done.unprepared) return ax::kNotSelected;
  // Sent: whatever follows, it may have been carried out.
  if (done.outcome == Outcome::TimedOut) return ax::kSentNoAnswer;
  if (done.outcome != Outcome::Done) return codeOf(done.outcome);
  switch (done.seen) {
    case EffectWatch::Seen::Change: return ax::kSuccess;
    case EffectWatch::Seen::OwnStateOnly: return ax::kOnlyToggled;
    case EffectWatch::Seen::SelectionOnly: return ax::kOnlySelected;
    case EffectWatch::Seen::Nothing: return ax::kNoChangeSeen;
  }
  return ax::kNoChangeSeen;
}

std::optional<ObjectRef> Objects::topLevelFor(platform::Pid pid, const platform::Rect& client,
                                              const platform::Rect& frame, bool surfaceRelative,
                                              const std::string& title, std::shared_ptr<Application>* appOut,
                                              std::int32_t* why, platform::Point* origin) {
  *why = ax::kNotImplemented;
  *origin = {};
  auto app = registry_.application(pid);
  if (!app) return std::nullopt;
  *appOut = app;
  CallError error;
  auto tops = topLevels(*app, &error);
  if (error) {
    *why = error.kind == CallError::Kind::TimedOut || error.kind == CallError::Kind::Unreachable ? ax::kCannotComplete
                                                                                              : ax::kFailure;
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (const auto& t : tops)
    if (t.name == app->busName()) paths.push_back(t.path);
  NodeFields extentsOnly{true, true, false, false, false, false};
  auto nodes = readNodes(*app, paths, extentsOnly);
  if (surfaceRelative) return onSurface(*app, paths, nodes, client, title, why, origin);
  const bool withinWindow = placesWithinWindow(*app);
  std::optional<ObjectRef> only;
  int showing = 0, unanswered = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].status == Node::Status::TimedOut || nodes[i].status == Node::Status::Unreachable) ++unanswered;
    if (nodes[i].status != Node::Status::Read) continue;
    if (withinWindow) {
      // At the window's corner, as large as the client less the toolkit's
      // equal margins (room to resize by, or a shadow).
      if (!nodes[i].extents) continue;
      const platform::Rect& e = *nodes[i].extents;
      const double margin = client.width - e.width;
      if (e.x == 0 && e.y == 0 && margin >= 0 && margin <= 128 && client.height - e.height == margin) {
        *origin = {client.x + margin / 2, client.y + margin / 2};
        return ObjectRef{app->busName(), paths[i]};
      }
      continue;
    }
    if (nodes[i].extents && (sameRect(*nodes[i].extents, client) || sameRect(*nodes[i].extents, frame)))
      return ObjectRef{app->busName(), paths[i]};
    if (nodes[i].has(state::kShowing)) {
      ++showing;
      only = ObjectRef{app->busName(), paths[i]};
    }
  }
  // Some toolkits place their top-levels nowhere: one showing is that window.
  if (showing == 1) return only;
  if (unanswered > 0) *why = ax::kCannotComplete;
  return std::nullopt;
}

std::optional<ObjectRef> Objects::onSurface(Application& app, const std::vector<std::string>& paths,
                                            const std::vector<Node>& nodes, const platform::Rect& client,
                                            const std::string& title, std::int32_t* why, platform::Point* origin) {
  // At the surface's corner, as large as the window or larger by a shadow;
  // of several such, the one with the window's title.
  constexpr double kMostShadow = 128;
  std::optional<std::size_t> chosen;
  int unanswered = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].status == Node::Status::TimedOut || nodes[i].status == Node::Status::Unreachable) ++unanswered;
    if (nodes[i].status != Node::Status::Read || !nodes[i].extents) continue;
    const platform::Rect& e = *nodes[i].extents;
    const double dx = e.width - client.width, dy = e.height - client.height;
    if (e.x != 0 || e.y != 0 || dx < 0 || dy < 0 || dx > kMostShadow || dy > kMostShadow) continue;
    if (!chosen || (nodes[i].name == title && nodes[*chosen].name != title)) chosen = i;
  }
  // Else, smaller than the window: the compositor draws the window's
  // decoration around the surface, a title bar above it and borders alike
  // at the sides and below.
  bool decorated = false;
  for (std::size_t i = 0; !chosen && i < nodes.size(); ++i) {
    if (nodes[i].status != Node::Status::Read || !nodes[i].extents) continue;
    const platform::Rect& e = *nodes[i].extents;
    const double border = (client.width - e.width) / 2, title = client.height - e.height - border;
    if (e.x != 0 || e.y != 0 || e.width <= 0 || e.height <= 0 || border < 0 || title < 0 ||
        border > kMostShadow || title > kMostShadow)
      continue;
    chosen = i;
    decorated = true;
  }
  if (!chosen) {
    if (unanswered > 0) *why = ax::kCannotComplete;
    return std::nullopt;
  }
  const platform::Rect& surface = *nodes[*chosen].extents;
  const double dx = surface.width - client.width, dy = surface.height - client.height;
  platform::Point inset{dx / 2, dy / 2};
  if (decorated) {
    inset = {dx / 2, dy - dx / 2};
  } else if (dx == 0 && dy == 0) {
    inset = {0, 0};
  } else {
    // The shadow need not be even (it falls below the window): the window
    // starts where the first of its contents does.
    Reading level = readLevel(app, {paths[*chosen]}, NodeFields{true, false, false, false, false, true});
    std::vector<std::string> childPaths;
    if (!level.nodes.empty() && level.nodes[0].children)
      for (const auto& c : *level.nodes[0].children) childPaths.push_back(c.path);
    std::optional<platform::Point> corner;
    for (const Node& c : readNodes(app, childPaths, NodeFields{true, true, false, false, false, false})) {
      if (c.status != Node::Status::Read || !c.extents || c.extents->width <= 0 || c.extents->height <= 0) continue;
      if (c.extents->x < 0 || c.extents->y < 0 || c.extents->x > dx || c.extents->y > dy) continue;
      corner = corner ? platform::Point{std::min(corner->x, c.extents->x), std::min(corner->y, c.extents->y)}
                      : platform::Point{c.extents->x, c.extents->y};
    }
    if (corner) inset = *corner;
  }
  *origin = {client.x - inset.x, client.y - inset.y};
  return ObjectRef{app.busName(), paths[*chosen]};
}

Value Objects::elementsOf(const std::shared_ptr<Application>& app, const Node& parent,
                          const std::shared_ptr<const Snapshot>& snapshot, platform::Point origin) {
  const std::vector<ObjectRef>& refs = *parent.children;
  const bool transient = parent.has(state::kManagesDescendants);
  std::vector<Value> list;
  list.reserve(refs.size());
  for (std::size_t k = 0; k < refs.size(); ++k) {
    const ObjectRef& ref = refs[k];
    if (ref.path == "/org/a11y/atspi/null") continue;
    if (ref.name == app->busName()) {
      const std::int64_t index = k < parent.childIndices.size() ? parent.childIndices[k] : -1;
      list.push_back(Value::of(std::make_shared<ObjectElement>(app, ref.path, snapshot, origin, transient, index)));
    } else if (auto owner = registry_.byBusName(ref.name)) {
      list.push_back(Value::of(std::make_shared<ObjectElement>(owner, ref.path)));
    }
  }
  return Value::listOf(std::move(list));
}

CopyResult Objects::childrenOf(const std::shared_ptr<Application>& app, const std::string& path, platform::Point origin) {
  Reading reading = readLevel(*app, {path}, NodeFields{true, false, false, false, false, true});
  if (reading.nodes.empty() || reading.nodes[0].status != Node::Status::Read) return {ax::kFailure, std::nullopt};
  return translate(reading.nodes[0], app, "AXChildren", std::make_shared<const Snapshot>(std::move(reading.children)),
                   origin);
}

CopyResult Objects::translate(const Node& node, const std::shared_ptr<Application>& app, std::string_view name,
                              const std::shared_ptr<const Snapshot>& snapshot, platform::Point origin) {
  if (node.status != Node::Status::Read) return {codeOf(node.status), std::nullopt};
  if (node.has(state::kDefunct)) return {ax::kInvalidUIElement, std::nullopt};
  auto text = [](const std::string& s) -> CopyResult {
    if (s.empty()) return {ax::kNoValue, std::nullopt};
    return {ax::kSuccess, Value::string(s)};
  };
  RoleName role = roleOf(node.role, node.has(state::kEditable), node.has(17 /* multi-line */));
  // A list's holder of no place is no control: its list, inside it, is what shows.
  if (node.listHolder) role = RoleName{"AXGroup", nullptr};
  // A toggle button that stands for a hidden combo box is its pop-up button.
  if (node.comboButton) role = RoleName{"AXPopUpButton", nullptr};
  if (name == "AXRole") return {ax::kSuccess, Value::string(role.role)};
  if (name == "AXSubrole") {
    if (role.subrole == nullptr) return {ax::kNoValue, std::nullopt};
    return {ax::kSuccess, Value::string(role.subrole)};
  }
  // A name that is only the toolkit's class name (GTK names what nothing
  // else names "GtkMenuButton") is none: a description, a label or a help
  // text names the object, else nothing does.
  if (name == "AXTitle") return text(classNamed(node.name) ? std::string() : node.name);
  if (name == "AXDescription") return text(node.description);
  if (name == "AXHelp") return text(node.helpText);
  if (name == "AXLabel") return text(node.labelledBy.value_or(std::string()));
  if (name == "AXValue") {
    if (node.text) return {ax::kSuccess, Value::string(withoutObjectCharacters(*node.text))};
    if (node.value) return {ax::kSuccess, Value::numeric(*node.value)};
    if (node.choice) return {ax::kSuccess, Value::string(*node.choice)};
    return {ax::kNoValue, std::nullopt};
  }
  // GTK 2 marks its page tabs enabled and never sensitive: either state
  // says that the object takes input.
  if (name == "AXEnabled")
    return {ax::kSuccess, Value::boolean(node.has(state::kSensitive) || node.has(state::kEnabled))};
  if (name == "AXFocused") return {ax::kSuccess, Value::boolean(node.has(state::kFocused))};
  if (name == "AXSelected") return {ax::kSuccess, Value::boolean(node.has(state::kSelected))};
  if (name == "AXNumberOfCharacters") {
    if (!node.characterCount) return {ax::kNoValue, std::nullopt};
    return {ax::kSuccess, Value::numeric(*node.characterCount)};
  }
  if (name == "AXExpanded") {
    if (node.comboButton) return {ax::kSuccess, Value::boolean(node.has(state::kChecked))};
    if (!node.has(state::kExpandable)) return {ax::kAttributeUnsupported, std::nullopt};
    if (node.listElsewhere) {
      if (*node.listElsewhere == ListState::Unknown) return {ax::kNoValue, std::nullopt};
      return {ax::kSuccess, Value::boolean(*node.listElsewhere == ListState::Open)};
    }
    return {ax::kSuccess, Value::boolean(node.has(state::kExpanded))};
  }
  if (name == "AXPosition" || name == "AXSize") {
    if (!node.extents || !std::isfinite(origin.x) || popOver(node, *app)) return {ax::kNoValue, std::nullopt};
    if (name == "AXPosition")
      return {ax::kSuccess, Value::ofPoint({node.extents->x + origin.x, node.extents->y + origin.y})};
    return {ax::kSuccess, Value::ofSize({node.extents->width, node.extents->height})};
  }
  if (name == "AXChildren") {
    if (!node.children) return {ax::kNoValue, std::nullopt};
    // Only what shows was kept (atspi_showing.h); what is below a pop-over
    // of unknown place has no frame.
    CopyResult out{ax::kSuccess, elementsOf(app, node, snapshot, popOver(node, *app) ? kNowhere : origin)};
    out.partial = node.partialChildren;
    return out;
  }
  return {ax::kAttributeUnsupported, std::nullopt};
}

CopyResult Objects::attribute(const ObjectElement& e, std::string_view name) {
  // The ends of a value's range, as the object states them.
  if (name == "AXMinValue" || name == "AXMaxValue") {
    const auto range = valueRange(*e.app, e.path);
    const auto& end = name == "AXMinValue" ? range.minimum : range.maximum;
    if (!range.current || !end) return {ax::kAttributeUnsupported, std::nullopt};
    return {ax::kSuccess, Value::numeric(*end)};
  }
  Reading reading = readLevel(*e.app, {e.path}, fieldsFor(name));
  if (reading.nodes.empty()) return {ax::kFailure, std::nullopt};
  if (name == "AXExpanded" || name == "AXRole" || name == "AXSubrole") noteListsElsewhere(*e.app, {e.path}, reading.nodes);
  return translate(reading.nodes[0], e.app, name, std::make_shared<const Snapshot>(std::move(reading.children)),
                   e.origin);
}

CopyResult Objects::actionNames(const ObjectElement& e) {
  auto node = readOne(e, NodeFields{true, false, true, false, false, false});
  if (!node) return {ax::kFailure, std::nullopt};
  if (node->status != Node::Status::Read) return {codeOf(node->status), std::nullopt};
  // A defunct object lists no actions: it is gone, not without any.
  if (node->has(state::kDefunct)) return {ax::kInvalidUIElement, std::nullopt};
  std::vector<Value> names;
  for (auto& n : actionNamesOf(node->actions, node->implements("org.a11y.atspi.Component")))
    names.push_back(Value::string(std::move(n)));
  return {ax::kSuccess, Value::listOf(std::move(names))};
}

platform::ElementReading Objects::reading(const Node& node, const std::shared_ptr<Application>& app,
                                         const std::vector<std::string>& attributes,
                                         const std::shared_ptr<const Snapshot>& snapshot, platform::Point origin) {
  platform::ElementReading r;
  for (const auto& a : attributes) r.attributes.push_back(translate(node, app, a, snapshot, origin));
  if (node.status != Node::Status::Read) {
    r.actions = {codeOf(node.status), std::nullopt};
    return r;
  }
  if (node.has(state::kDefunct)) {
    r.actions = {ax::kInvalidUIElement, std::nullopt};
    return r;
  }
  std::vector<Value> names;
  for (auto& n : actionNamesOf(node.actions, node.implements("org.a11y.atspi.Component")))
    names.push_back(Value::string(std::move(n)));
  r.actions = {ax::kSuccess, Value::listOf(std::move(names))};
  return r;
}

std::vector<platform::ElementReading> Objects::read(const std::shared_ptr<Application>& app,
                                                    const std::vector<const ObjectElement*>& elements,
                                                    const std::vector<std::string>& attributes) {
  std::vector<platform::ElementReading> out(elements.size());
  NodeFields fields = fieldsFor(attributes, true);
  // Only places asked: nothing else is read (the walk's frames, for the nodes it shows).
  const bool placesOnly = std::all_of(attributes.begin(), attributes.end(),
                                      [](const std::string& a) { return a == "AXPosition" || a == "AXSize"; });
  if (placesOnly) fields = NodeFields{false, true, false, false, false, false};
  // What was read of each with its parent (its basics) is not asked again,
  // nor its place when that was read with them (a toolkit that marks only
  // its windows showing is asked where its children are).
  std::vector<std::string> paths;
  std::vector<const Node*> known;
  std::vector<std::size_t> asked;  // the index of each path asked
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const auto* element = elements[k];
    const Node* basics = nullptr;
    if (element->snapshot)
      if (auto found = element->snapshot->find(element->path); found != element->snapshot->end()) basics = &found->second;
    if (placesOnly && basics != nullptr && basics->extents) continue;
    paths.push_back(element->path);
    known.push_back(placesOnly ? nullptr : basics);
    asked.push_back(k);
  }
  Reading level = readLevel(*app, paths, fields, known);
  if (placesOnly && paths.size() < elements.size()) {
    std::vector<Node> all(elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
      all[k].status = Node::Status::Read;
      if (elements[k]->snapshot)
        if (auto found = elements[k]->snapshot->find(elements[k]->path); found != elements[k]->snapshot->end())
          all[k].extents = found->second.extents;
    }
    for (std::size_t n = 0; n < asked.size() && n < level.nodes.size(); ++n) all[asked[n]] = std::move(level.nodes[n]);
    level.nodes = std::move(all);
    paths.clear();
    for (const auto* element : elements) paths.push_back(element->path);
  }
  if (!placesOnly &&
      std::any_of(attributes.begin(), attributes.end(), [](const std::string& a) { return a == "AXExpanded" || a == "AXRole"; }))
    noteListsElsewhere(*app, paths, level.nodes);
  auto children = std::make_shared<const Snapshot>(std::move(level.children));
  for (std::size_t k = 0; k < elements.size() && k < level.nodes.size(); ++k) {
    Node& node = level.nodes[k];
    // Places alone are read without the basics: what was read of the object
    // with its parent says what it is (a pop-over's place is not known).
    if (placesOnly && elements[k]->snapshot) {
      auto found = elements[k]->snapshot->find(paths[k]);
      if (found != elements[k]->snapshot->end()) {
        node.role = found->second.role;
        node.states = found->second.states;
      }
    }
    out[k] = reading(node, app, attributes, children, elements[k]->origin);
    if (placesOnly) out[k].actions = {ax::kNoValue, std::nullopt};
  }
  return out;
}

std::int32_t Objects::perform(const ObjectElement& e, std::string_view action) {
  if (action == "AXScrollToVisible") {
    Outcome o = invoke(*e.app, e.path, "org.a11y.atspi.Component", "ScrollTo",
                       [](sd_bus_message* m) { return sd_bus_message_append(m, "u", kScrollAnywhere); }, "b");
    // Toolkits that do not scroll their objects into view (GTK 3) answer false.
    return o == Outcome::Refused ? ax::kActionUnsupported : codeOf(o);
  }
  auto node = readOne(e, NodeFields{true, false, true, false, false, false});
  if (!node) return ax::kFailure;
  if (node->status != Node::Status::Read) return codeOf(node->status);
  auto index = actionIndexFor(std::string(action), node->actions);
  if (!index) return ax::kActionUnsupported;
  int i = *index;
  if (action == "AXPress" && mayListElsewhere(*node, toolkitTraits(*e.app))) return openElsewhere(e, i, std::nullopt);
  // Toggling changes the state without clicking (Qt's checkable buttons
  // offer nothing else): the state changing is no sign that the
  // application acted on it.
  const bool onlyToggles = action == "AXPress" && node->actions[static_cast<std::size_t>(i)] == "toggle";
  if (action == "AXPress" && checkable(*node) && !onlyToggles) {
    Outcome o = act(*e.app, e.path, i);
    if (o == Outcome::TimedOut) return ax::kSentNoAnswer;
    if (o != Outcome::Done) return codeOf(o);
    return checkedStateChanges(e, node->has(state::kChecked)) ? ax::kSuccess : ax::kNoChangeSeen;
  }
  // Anything else pressed must be seen to change something. An item of a
  // list or table (selectable) must be seen to do more than be selected:
  // toolkits select an item pressed through accessibility (Qt's toggle)
  // and leave opening or choosing it to a click or a key. One activated
  // while another is selected is made the selection first, as a person's
  // click does: some applications act on what is selected (GTK's file
  // chooser accepts the selected file whichever row is activated).
  WatchRules rules;
  rules.onlyToggles = onlyToggles;
  rules.selectable = action == "AXPress" && node->has(state::kSelectable);
  // An item whose only action toggles its selection (Qt's) and that is
  // selected already would be unselected by it: the very selection a press
  // makes undone. A check box's toggle is its check, which the press means.
  if (rules.selectable && onlyToggles && node->has(state::kSelected) && !node->has(state::kCheckable))
    return ax::kAlreadySelected;
  // Where several rows can be selected, that toggle adds the item to them,
  // while a person's click makes it the only selection (and an activation,
  // or the next key, acts on every selected row): the others are unselected
  // first, as far as the view's table tells them: rows selected whole (a
  // table that selects single cells keeps its other cells). A view of one
  // selection at most refuses to unselect its row, and its toggle replaces
  // it; either way the item is then toggled.
  if (rules.selectable && onlyToggles && !node->has(state::kCheckable))
    rules.first = [&]() {
      unselectOtherRows(e);
      return true;
    };
  const std::string& name = node->actions[static_cast<std::size_t>(i)];
  const bool selects = onlyToggles || name == "select" || name == "check" || name == "uncheck";
  bool selectedFirst = false;
  if (rules.selectable && !selects && !node->has(state::kSelected))
    rules.first = [&]() {
      auto selected = selectFirst(e);
      selectedFirst = selected.value_or(false);
      return selected.value_or(true);
    };
  WatchedAction done = doWatchedAction(watches_, *e.app, e.path, i, rules);
  // The selection it was given is all that was seen.
  if (selectedFirst && done.outcome == Outcome::Done && done.seen == EffectWatch::Seen::Nothing)
    done.seen = EffectWatch::Seen::SelectionOnly;
  return codeOf(done);
}

void Objects::unselectOtherRows(const ObjectElement& e) {
  // A view of more selected rows than this is left as it is.
  constexpr std::size_t kMostRows = 1024;
  std::optional<ObjectRef> parent;
  std::int32_t index = -1;
  {
    Connection& connection = e.app->connection();
    std::lock_guard lock(connection.mutex());
    Batch batch(connection, e.app->timeout(), &e.app->responsiveness());
    batch.call(e.app->busName(), e.path, kProperties, "Get", property("org.a11y.atspi.Accessible", "Parent"),
               [&parent](sd_bus_message* r, CallError) {
                 const char *name = nullptr, *path = nullptr;
                 if (r != nullptr && sd_bus_message_enter_container(r, 'v', "(so)") > 0 &&
                     sd_bus_message_read(r, "(so)", &name, &path) > 0 && path != nullptr)
                   parent = ObjectRef{name, path};
               });
    batch.call(e.app->busName(), e.path, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr,
               [&index](sd_bus_message* r, CallError) {
                 if (r != nullptr) sd_bus_message_read(r, "i", &index);
               });
    batch.run();
  }
  if (!parent || parent->name != e.app->busName() || index < 0) return;
  auto view = readOne(ObjectElement(e.app, parent->path), NodeFields{true, false, false, false, false, false});
  if (!view || view->status != Node::Status::Read || !view->implements("org.a11y.atspi.Table")) return;
  std::int32_t row = -1;
  std::vector<std::int32_t> selected;
  {
    Connection& connection = e.app->connection();
    std::lock_guard lock(connection.mutex());
    Batch batch(connection, e.app->timeout(), &e.app->responsiveness());
    batch.call(e.app->busName(), parent->path, "org.a11y.atspi.Table", "GetRowAtIndex",
               [index](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); },
               [&row](sd_bus_message* r, CallError) {
                 if (r != nullptr) sd_bus_message_read(r, "i", &row);
               });
    batch.call(e.app->busName(), parent->path, "org.a11y.atspi.Table", "GetSelectedRows", nullptr,
               [&selected](sd_bus_message* r, CallError) {
                 const void* data = nullptr;
                 std::size_t size = 0;
                 if (r != nullptr && sd_bus_message_read_array(r, 'i', &data, &size) >= 0 && data != nullptr) {
                   const auto* rows = static_cast<const std::int32_t*>(data);
                   selected.assign(rows, rows + size / sizeof(std::int32_t));
                 }
               });
    batch.run();
  }
  if (row < 0 || selected.size() > kMostRows) return;
  for (std::int32_t other : selected)
    if (other != row)
      invoke(*e.app, parent->path, "org.a11y.atspi.Table", "RemoveRowSelection",
             [other](sd_bus_message* m) { return sd_bus_message_append(m, "i", other); }, "b");
}

std::optional<bool> Objects::selectFirst(const ObjectElement& e) {
  // The nearest of a few ancestors that has a selection, and the child of
  // it the item is (or is inside: a cell of a row's several).
  constexpr int kLevels = 3;
  std::string child = e.path;
  std::optional<Node> container;
  std::string containerPath;
  for (int level = 0; level < kLevels && !container; ++level) {
    std::optional<ObjectRef> parent;
    {
      Connection& connection = e.app->connection();
      std::lock_guard lock(connection.mutex());
      Batch batch(connection, e.app->timeout(), &e.app->responsiveness());
      batch.call(e.app->busName(), child, kProperties, "Get", property("org.a11y.atspi.Accessible", "Parent"),
                 [&parent](sd_bus_message* r, CallError) {
                   const char *name = nullptr, *path = nullptr;
                   if (r != nullptr && sd_bus_message_enter_container(r, 'v', "(so)") > 0 &&
                       sd_bus_message_read(r, "(so)", &name, &path) > 0 && path != nullptr)
                     parent = ObjectRef{name, path};
                 });
      batch.run();
    }
    if (!parent || parent->name != e.app->busName() || parent->path == "/org/a11y/atspi/null") return std::nullopt;
    auto node = readOne(ObjectElement(e.app, parent->path), NodeFields{true, false, false, false, false, false});
    if (!node || node->status != Node::Status::Read) return std::nullopt;
    if (node->implements("org.a11y.atspi.Selection")) {
      container = std::move(node);
      containerPath = parent->path;
    } else {
      child = parent->path;
    }
  }
  // Without a selection to make, the item is pressed as it is.
  if (!container) return std::nullopt;
  std::int32_t index = -1;
  {
    Connection& connection = e.app->connection();
    std::lock_guard lock(connection.mutex());
    Batch batch(connection, e.app->timeout(), &e.app->responsiveness());
    batch.call(e.app->busName(), child, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr,
               [&index](sd_bus_message* r, CallError) {
                 if (r != nullptr) sd_bus_message_read(r, "i", &index);
               });
    batch.run();
  }
  if (index < 0) return false;
  // Only the item: an activation of several selected would act on them all.
  if (container->has(state::kMultiSelectable) &&
      invoke(*e.app, containerPath, "org.a11y.atspi.Selection", "ClearSelection", nullptr, "b") != Outcome::Done)
    return false;
  // A table selects rows (GTK 3's selects no child of a view of several
  // columns); anything else its child.
  std::int32_t row = -1;
  if (container->implements("org.a11y.atspi.Table")) {
    Connection& connection = e.app->connection();
    std::lock_guard lock(connection.mutex());
    Batch batch(connection, e.app->timeout(), &e.app->responsiveness());
    batch.call(e.app->busName(), containerPath, "org.a11y.atspi.Table", "GetRowAtIndex",
               [index](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); },
               [&row](sd_bus_message* r, CallError) {
                 if (r != nullptr) sd_bus_message_read(r, "i", &row);
               });
    batch.run();
  }
  const bool selected =
      (row >= 0 && invoke(*e.app, containerPath, "org.a11y.atspi.Table", "AddRowSelection",
                          [row](sd_bus_message* m) { return sd_bus_message_append(m, "i", row); }, "b") == Outcome::Done) ||
      invoke(*e.app, containerPath, "org.a11y.atspi.Selection", "SelectChild",
             [index](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); }, "b") == Outcome::Done;
  if (!selected) return false;
  return becomesTrue(5, std::chrono::milliseconds(20), [&]() -> std::optional<bool> {
    auto now = readOne(e, NodeFields{true, false, false, false, false, false});
    if (!now || now->status != Node::Status::Read) return std::nullopt;
    return now->has(state::kSelected);
  });
}

std::int32_t Objects::writeNumber(const ObjectElement& e, double number) {
  const auto range = valueRange(*e.app, e.path);
  if (!range.current) return ax::kAttributeUnsupported;
  // Outside its range a toolkit would keep the nearest end: not what was asked.
  if ((range.minimum && number < *range.minimum) || (range.maximum && number > *range.maximum))
    return ax::kIllegalArgument;
  Outcome o = invoke(*e.app, e.path, "org.freedesktop.DBus.Properties", "Set",
                     [number](sd_bus_message* m) {
                       return sd_bus_message_append(m, "ssv", "org.a11y.atspi.Value", "CurrentValue", "d", number);
                     },
                     nullptr);
  if (o == Outcome::TimedOut) return ax::kSentNoAnswer;
  if (o != Outcome::Done) return o == Outcome::Unsupported ? ax::kAttributeUnsupported : codeOf(o);
  return numberReads(*e.app, e.path, number, range.current) ? ax::kSuccess : ax::kNoChangeSeen;
}

bool Objects::popupShowing(const ObjectElement& e) {
  auto node = readOne(e, NodeFields{false, false, false, false, false, true});
  if (!node || !node->children) return false;
  std::vector<std::string> paths;
  for (const auto& child : *node->children)
    if (child.name == e.app->busName()) paths.push_back(child.path);
  for (const auto& child : readNodes(*e.app, paths, NodeFields{true, false, false, false, false, false}))
    if ((child.role == 33 || child.role == 41 || child.role == 31 || child.role == 69) && child.has(state::kShowing))
      return true;
  return false;
}

std::int32_t Objects::openElsewhere(const ObjectElement& e, int action, std::optional<bool> wanted) {
  const ListTie tie = listOf(*e.app, e.path, listsElsewhere(*e.app));
  // Sent on a guess, opening might close it, or the other way round.
  if (tie.state == ListState::Unknown) return ax::kListStateUnknown;
  const bool open = tie.state == ListState::Open;
  const bool target = wanted.value_or(!open);
  if (open == target) return ax::kSuccess;
  // Closed by its list's holder where it offers that, else as it opened:
  // the combo box's own action opens and closes its list.
  std::string path = e.path;
  if (!target) {
    auto holder = readOne(ObjectElement(e.app, tie.holder), NodeFields{true, false, true, false, false, false});
    if (holder && holder->status == Node::Status::Read) {
      auto close = std::find(holder->actions.begin(), holder->actions.end(), "close");
      if (close != holder->actions.end()) {
        path = tie.holder;
        action = static_cast<int>(close - holder->actions.begin());
      }
    }
  }
  Outcome o = act(*e.app, path, action);
  if (o == Outcome::TimedOut) return ax::kSentNoAnswer;
  if (o != Outcome::Done) return codeOf(o);
  const ListState wantedState = target ? ListState::Open : ListState::Closed;
  const bool seen = becomesTrue(11, std::chrono::milliseconds(25), [&]() -> std::optional<bool> {
    return listOf(*e.app, e.path, listsElsewhere(*e.app)).state == wantedState;
  });
  return seen ? ax::kSuccess : ax::kNoChangeSeen;
}

std::int32_t Objects::write(const ObjectElement& e, std::string_view name, const Value& value) {
  if (name == "AXFocused") {
    if (!value.isNumber() || value.number == 0) return ax::kAttributeUnsupported;
    return codeOf(invoke(*e.app, e.path, "org.a11y.atspi.Component", "GrabFocus", nullptr, "b"));
  }
  auto node = readOne(e, NodeFields{true, false, name == "AXExpanded", false, false, false});
  if (!node) return ax::kFailure;
  if (node->status != Node::Status::Read) return codeOf(node->status);
  if (name == "AXValue") {
    if (value.kind != Value::Kind::Text && !value.isNumber()) return ax::kIllegalArgument;
    // A number written to an object that has a value (a spin button, a
    // slider) sets that value: its text alone may show the number while the
    // value stays as it was.
    std::optional<double> number;
    if (value.isNumber()) number = value.number;
    if (value.kind == Value::Kind::Text) number = parseNumber(value.text);
    if (node->role != 40 && node->implements("org.a11y.atspi.Value") && number) return writeNumber(e, *number);
    // Text that is no number, in a field whose value is one: it would show
    // and leave the value as it was.
    if (numberValued(*node)) return ax::kIllegalArgument;
    if (node->role == 40 /* password */ || node->implements("org.a11y.atspi.EditableText")) {
      if (value.kind != Value::Kind::Text) return ax::kIllegalArgument;
      std::string text = value.text;
      Outcome o = invoke(*e.app, e.path, "org.a11y.atspi.EditableText", "SetTextContents",
                         [&text](sd_bus_message* m) { return sd_bus_message_append(m, "s", text.c_str()); }, "b");
      if (o == Outcome::TimedOut) return ax::kSentNoAnswer;
      if (o != Outcome::Done) return codeOf(o);
      return textReads(*e.app, e.path, text, node->role == 40) ? ax::kSuccess : ax::kNoChangeSeen;
    }
    if (node->implements("org.a11y.atspi.Value")) return ax::kIllegalArgument;  // not a number
    return ax::kAttributeUnsupported;
  }
  if (name == "AXExpanded") {
    if (!value.isNumber()) return ax::kIllegalArgument;
    const bool wanted = value.number != 0;
    // A combo box's button (see Node::comboButton) is pressed to open or
    // close its list: its pressed state must be seen to change.
    if (node->role == 62 && node->has(state::kShowing)) {
      auto button = readLevel(*e.app, {e.path}, NodeFields{true, false, true, true, false, false}).nodes;
      if (!button.empty() && button[0].status == Node::Status::Read && button[0].comboButton) {
        if (button[0].has(state::kChecked) == wanted) return ax::kSuccess;
        auto press = actionIndexFor("AXPress", button[0].actions);
        if (!press) return ax::kAttributeUnsupported;
        Outcome o = act(*e.app, e.path, *press);
        if (o == Outcome::TimedOut) return ax::kSentNoAnswer;
        if (o != Outcome::Done) return codeOf(o);
        return checkedStateChanges(e, !wanted) ? ax::kSuccess : ax::kNoChangeSeen;
      }
    }
    auto index = expandActionIndex(node->actions);
    // A combo box opens and closes its list by being pressed.
    if (!index && node->role == 11) index = actionIndexFor("AXPress", node->actions);
    if (!index || (!node->has(state::kExpandable) && node->role != 11)) return ax::kAttributeUnsupported;
    if (mayListElsewhere(*node, toolkitTraits(*e.app))) return openElsewhere(e, *index, wanted);
    bool expanded = node->has(state::kExpanded);
    // A combo box that does not say whether it is open is open while its
    // list shows.
    if (!node->has(state::kExpandable) && node->role == 11) expanded = popupShowing(e);
    if (expanded == wanted) return ax::kSuccess;
    return codeOf(doWatchedAction(watches_, *e.app, e.path, *index));
  }
  return ax::kAttributeUnsupported;
}

}  // namespace deskhand::atspi
