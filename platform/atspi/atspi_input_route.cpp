#include "platform/atspi/atspi_input_route.h"

#include <unicode/unistr.h>

#include <cmath>

#include "platform/atspi/atspi_effects.h"
#include "platform/atspi/atspi_roles.h"

namespace deskhand::atspi {

using namespace platform::cg;

namespace {

constexpr std::uint16_t kReturn = 36, kBackspace = 51, kForwardDelete = 117;
constexpr auto kRecentFor = std::chrono::milliseconds(500);

bool inside(const platform::Rect& r, platform::Point p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

bool isEditableText(const Node& node) {
  return node.has(state::kEditable) && node.implements("org.a11y.atspi.EditableText") &&
         node.implements("org.a11y.atspi.Text");
}

bool hasFlags(const platform::Event& e) { return e.flags && *e.flags != 0; }

// Where the caret of a text is and how many characters it has.
struct TextState {
  std::int32_t caret = 0;
  std::int32_t characters = 0;
};

std::optional<TextState> textState(Application& app, const std::string& path) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  std::optional<std::int32_t> caret, characters;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  for (auto [name, into] : {std::pair{"CaretOffset", &caret}, std::pair{"CharacterCount", &characters}}) {
    batch.call(app.busName(), path, kProperties, "Get", property("org.a11y.atspi.Text", name),
               [into](sd_bus_message* r, CallError) {
                 std::int32_t value = 0;
                 if (readVariant(r, "i", &value)) *into = value;
               });
  }
  batch.run();
  if (!caret || !characters) return std::nullopt;
  return TextState{*caret, *characters};
}

std::optional<std::string> textBetween(Application& app, const std::string& path, std::int32_t start,
                                       std::int32_t end) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  std::optional<std::string> text;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), path, "org.a11y.atspi.Text", "GetText",
             [start, end](sd_bus_message* m) { return sd_bus_message_append(m, "ii", start, end); },
             [&text](sd_bus_message* r, CallError) {
               const char* s = nullptr;
               if (r != nullptr && sd_bus_message_read(r, "s", &s) > 0 && s != nullptr) text = s;
             });
  batch.run();
  return text;
}

// Whether an insertion shows, briefly waited for: `inserted` reads at
// `start`; or the text grew by it and holds it elsewhere (a field that puts
// what is typed where it likes, at its end say); or, for a password (never
// read), the text grew. Counts alone are not trusted for what can be read:
// Qt counts an empty document as nothing and a written one with its closing
// paragraph mark.
bool insertionShows(Application& app, const std::string& path, const TextState& before, std::int32_t start,
                    const std::string& inserted, std::int32_t length, bool secret) {
  constexpr std::int32_t kLongest = 1 << 16;
  return becomesTrue(4, std::chrono::milliseconds(25), [&]() -> std::optional<bool> {
    if (secret) {
      auto now = textState(app, path);
      if (!now) return std::nullopt;
      return now->characters > before.characters;
    }
    auto text = textBetween(app, path, start, start + length);
    if (!text) return std::nullopt;
    if (*text == inserted) return true;
    auto now = textState(app, path);
    if (!now || now->characters != before.characters + length || now->characters > kLongest) return false;
    auto whole = textBetween(app, path, 0, now->characters);
    return whole && whole->find(inserted) != std::string::npos;
  });
}

// Puts the caret of a text where a point of the screen falls in it, as a
// click there would: at the character under it, or, on the field's margin,
// at the nearer end. False when the text cannot tell.
bool caretToPoint(Application& app, const std::string& path, platform::Point at) {
  Connection& connection = app.connection();
  std::optional<std::int32_t> offset, characters;
  std::optional<platform::Rect> extents;
  const auto x = static_cast<std::int32_t>(std::floor(at.x)), y = static_cast<std::int32_t>(std::floor(at.y));
  {
    std::lock_guard lock(connection.mutex());
    Batch batch(connection, app.timeout(), &app.responsiveness());
    batch.call(app.busName(), path, "org.a11y.atspi.Text", "GetOffsetAtPoint",
               [x, y](sd_bus_message* m) { return sd_bus_message_append(m, "iiu", x, y, 0u); },
               [&offset](sd_bus_message* r, CallError) {
                 std::int32_t value = -1;
                 if (r != nullptr && sd_bus_message_read(r, "i", &value) > 0 && value >= 0) offset = value;
               });
    batch.call(app.busName(), path, kProperties, "Get", property("org.a11y.atspi.Text", "CharacterCount"),
               [&characters](sd_bus_message* r, CallError) {
                 std::int32_t value = 0;
                 if (readVariant(r, "i", &value) && value >= 0) characters = value;
               });
    batch.call(app.busName(), path, "org.a11y.atspi.Component", "GetExtents",
               [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
               [&extents](sd_bus_message* r, CallError) {
                 std::int32_t ex = 0, ey = 0, w = 0, h = 0;
                 if (r != nullptr && sd_bus_message_read(r, "(iiii)", &ex, &ey, &w, &h) >= 0 && w > 0 && h > 0)
                   extents = platform::Rect{double(ex), double(ey), double(w), double(h)};
               });
    batch.run();
  }
  if (!offset && characters && extents && inside(*extents, at))
    offset = at.x < extents->x + extents->width / 2 ? 0 : *characters;
  if (!offset) return false;
  const std::int32_t to = *offset;
  return invoke(app, path, "org.a11y.atspi.Text", "SetCaretOffset",
                [to](sd_bus_message* m) { return sd_bus_message_append(m, "i", to); }, "b") == Outcome::Done;
}

// The index of the action that carries out a click, unless it only toggles
// the object's state (Qt's checkable buttons): such a press could not be
// told from one the application ignored.
std::optional<int> clickIndex(const Node& node) {
  auto index = actionIndexFor("AXPress", node.actions);
  if (index && node.actions[static_cast<std::size_t>(*index)] == "toggle") return std::nullopt;
  return index;
}

// Whether a deletion shows: the text got shorter.
bool deletionShows(Application& app, const std::string& path, const TextState& before) {
  return becomesTrue(4, std::chrono::milliseconds(25), [&]() -> std::optional<bool> {
    auto now = textState(app, path);
    if (!now) return std::nullopt;
    return now->characters < before.characters;
  });
}

}  // namespace

std::optional<InputRoute::Target> InputRoute::objectAt(platform::Pid pid, platform::Point at) {
  auto app = registry_.application(pid);
  if (!app || !std::isfinite(at.x) || !std::isfinite(at.y)) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& top : topLevels(*app))
    if (top.name == app->busName()) paths.push_back(top.path);
  auto tops = readNodes(*app, paths, NodeFields{true, true, false, false, false, false});
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const Node& top = tops[i];
    if (top.status != Node::Status::Read || !top.extents || !inside(*top.extents, at) || !top.has(state::kShowing) ||
        top.has(state::kIconified))
      continue;
    auto hits = objectsAtPoint(*app, paths[i], static_cast<int>(std::floor(at.x)), static_cast<int>(std::floor(at.y)));
    if (hits.empty()) continue;
    std::vector<std::string> chain;
    for (const auto& hit : hits) chain.push_back(hit.path);
    auto nodes = readNodes(*app, chain, NodeFields{true, false, true, false, false, false});
    // The innermost object a click means something to: text inside a web
    // button is pressed by pressing the button.
    for (std::size_t k = nodes.size(); k-- > 0;) {
      if (nodes[k].status != Node::Status::Read) continue;
      if (isEditableText(nodes[k]) || actionIndexFor("AXPress", nodes[k].actions))
        return Target{app, chain[k], std::move(nodes[k])};
    }
    if (nodes.empty() || nodes.back().status != Node::Status::Read) continue;
    return Target{app, chain.back(), std::move(nodes.back())};
  }
  return std::nullopt;
}

std::optional<InputRoute::Target> InputRoute::textTarget(platform::Pid pid) {
  {
    std::lock_guard lock(mutex_);
    auto recent = recentText_.find(pid);
    if (recent != recentText_.end() && std::chrono::steady_clock::now() - recent->second.second < kRecentFor) {
      recent->second.second = std::chrono::steady_clock::now();
      return recent->second.first;
    }
  }
  auto found = findTextTarget(pid);
  std::lock_guard lock(mutex_);
  if (found) {
    recentText_.insert_or_assign(pid, std::pair{*found, std::chrono::steady_clock::now()});
  } else {
    recentText_.erase(pid);
  }
  return found;
}

std::optional<InputRoute::Target> InputRoute::findTextTarget(platform::Pid pid) {
  auto app = registry_.application(pid);
  if (!app) return std::nullopt;
  // The text the last background click chose: the host said where text goes.
  // While it is there, nothing else takes the text; once it is gone, the
  // text is refused rather than typed into whatever field has the focus.
  {
    std::lock_guard lock(mutex_);
    auto clicked = clickedText_.find(pid);
    if (clicked != clickedText_.end()) {
      const std::string path = clicked->second;
      auto nodes = readNodes(*app, {path}, NodeFields{true, false, true, false, false, false});
      if (!nodes.empty() && nodes[0].status == Node::Status::Read && isEditableText(nodes[0]) &&
          nodes[0].has(state::kShowing))
        return Target{app, path, std::move(nodes[0])};
      clickedText_.erase(clicked);
      return std::nullopt;
    }
  }
  // Else the focused editable text, when its window is active.
  std::vector<std::string> paths;
  for (const auto& top : topLevels(*app))
    if (top.name == app->busName()) paths.push_back(top.path);
  std::optional<Target> focused, only;
  int editable = 0;
  for (const auto& path : paths) {
    auto nodes = readSubtree(*app, path, 4096);
    auto top = nodes.find(path);
    if (top == nodes.end() || !top->second.has(state::kShowing) || top->second.has(state::kIconified)) continue;
    for (auto& [p, node] : nodes) {
      if (node.status != Node::Status::Read || !isEditableText(node) || !node.has(state::kShowing) ||
          !node.has(state::kSensitive))
        continue;
      if (node.has(state::kFocused)) focused = Target{app, p, node};
      ++editable;
      only = Target{app, p, node};
    }
  }
  if (focused) return focused;
  // An inactive window has no focus: its only editable text is the one meant.
  if (editable == 1) return only;
  return std::nullopt;
}

bool InputRoute::accepts(platform::Pid pid, const platform::Event& first) {
  // Objects placed within their window cannot be found under a point of the
  // screen, nor told apart by where they are: nothing is delivered there.
  // Text cannot be delivered where the toolkit only pretends to insert it.
  bool editsText = true;
  if (onSurface_ && onSurface_(pid)) return false;
  if (auto app = registry_.application(pid)) {
    const ToolkitTraits traits = toolkitTraits(*app);
    if (traits.placesWithinWindow) return false;
    editsText = traits.editsText;
  }
  switch (first.kind) {
    case platform::Event::Kind::Mouse: {
      // Other buttons, moves and drags need the pointer; a click with
      // modifiers (shift- or ctrl-click) means something a press does not.
      if (first.type != kLeftMouseDown || hasFlags(first)) return false;
      auto target = objectAt(pid, first.location);
      // A toolkit that only pretends to edit text cannot be told where text
      // goes: a click on its text is not carried out as a press either.
      const bool meaningful =
          target && (isEditableText(target->node) ? editsText : clickIndex(target->node).has_value());
      // The click is delivered to what was accepted, not to what a second
      // search would find (a page still settling may answer otherwise).
      std::lock_guard lock(mutex_);
      if (meaningful) {
        accepted_.insert_or_assign(pid, std::pair{*target, first.location});
      } else {
        accepted_.erase(pid);
      }
      return meaningful;
    }
    case platform::Event::Kind::Keyboard: {
      if (!first.keyDown || hasFlags(first) || !editsText) return false;
      if (!first.unicodeText.empty()) return textTarget(pid).has_value();
      if (first.keyCode != kReturn && first.keyCode != kBackspace && first.keyCode != kForwardDelete) return false;
      auto target = textTarget(pid);
      if (!target) return false;
      return first.keyCode != kReturn || clickIndex(target->node).has_value();
    }
    case platform::Event::Kind::ScrollWheel:
      return false;
  }
  return false;
}

platform::Posted InputRoute::press(const Target& target) {
  auto index = clickIndex(target.node);
  if (!index) return platform::Posted::Ignored;
  auto done = doWatchedAction(watches_, *target.app, target.path, *index);
  // Sent and unanswered: it may have been taken, so it is not said to be ignored.
  if (done.watched && done.outcome == Outcome::TimedOut) return platform::Posted::NoEffectSeen;
  if (!done.watched || done.outcome != Outcome::Done) return platform::Posted::Ignored;
  return done.seen == EffectWatch::Seen::Change ? platform::Posted::Taken : platform::Posted::NoEffectSeen;
}

platform::Posted InputRoute::insert(const Target& target, const std::u16string& text) {
  auto state = textState(*target.app, target.path);
  if (!state) return platform::Posted::Ignored;
  icu::UnicodeString units(text.data(), static_cast<int32_t>(text.size()));
  std::string utf8;
  units.toUTF8String(utf8);
  const std::int32_t position = std::clamp(state->caret, 0, state->characters);
  const std::int32_t inserted = units.countChar32();
  Outcome o = invoke(*target.app, target.path, "org.a11y.atspi.EditableText", "InsertText",
                     [&](sd_bus_message* m) {
                       return sd_bus_message_append(m, "isi", position, utf8.c_str(),
                                                    static_cast<std::int32_t>(utf8.size()));
                     },
                     "b");
  if (o != Outcome::Done) return platform::Posted::Ignored;
  // A password's text is never read: its length tells.
  const bool secret = target.node.role == 40;
  if (!insertionShows(*target.app, target.path, *state, position, utf8, inserted, secret))
    return platform::Posted::NoEffectSeen;
  // After the insertion, as typing leaves it.
  const std::int32_t after = position + inserted;
  invoke(*target.app, target.path, "org.a11y.atspi.Text", "SetCaretOffset",
         [after](sd_bus_message* m) { return sd_bus_message_append(m, "i", after); }, "b");
  return platform::Posted::Taken;
}

platform::Posted InputRoute::deleteCharacter(const Target& target, bool before) {
  auto state = textState(*target.app, target.path);
  if (!state) return platform::Posted::Ignored;
  const std::int32_t start = before ? state->caret - 1 : state->caret;
  // Nothing there to delete: the key does nothing, as it does when typed.
  if (start < 0 || start >= state->characters) return platform::Posted::Taken;
  Outcome o = invoke(*target.app, target.path, "org.a11y.atspi.EditableText", "DeleteText",
                     [start](sd_bus_message* m) { return sd_bus_message_append(m, "ii", start, start + 1); }, "b");
  if (o != Outcome::Done) return platform::Posted::Ignored;
  return deletionShows(*target.app, target.path, *state) ? platform::Posted::Taken : platform::Posted::NoEffectSeen;
}

platform::Posted InputRoute::deliver(platform::Pid pid, const platform::Event& event) {
  switch (event.kind) {
    case platform::Event::Kind::Mouse: {
      // The press happens on release, as a click does.
      if (event.type != kLeftMouseUp) return platform::Posted::Taken;
      std::optional<Target> target;
      {
        std::lock_guard lock(mutex_);
        auto accepted = accepted_.find(pid);
        if (accepted != accepted_.end() && accepted->second.second.x == event.location.x &&
            accepted->second.second.y == event.location.y)
          target = accepted->second.first;
      }
      if (!target) target = objectAt(pid, event.location);
      if (!target) return platform::Posted::Ignored;
      if (isEditableText(target->node) && toolkitTraits(*target->app).editsText) {
        // Text typed next goes where the click was.
        caretToPoint(*target->app, target->path, event.location);
        std::lock_guard lock(mutex_);
        clickedText_[pid] = target->path;
        recentText_.erase(pid);
        return platform::Posted::Taken;
      }
      return press(*target);
    }
    case platform::Event::Kind::Keyboard: {
      if (!event.keyDown) return platform::Posted::Taken;
      auto target = textTarget(pid);
      if (!target) return platform::Posted::Ignored;
      if (!event.unicodeText.empty()) return insert(*target, event.unicodeText);
      if (event.keyCode == kBackspace || event.keyCode == kForwardDelete)
        return deleteCharacter(*target, event.keyCode == kBackspace);
      if (event.keyCode == kReturn) return press(*target);
      return platform::Posted::Ignored;
    }
    case platform::Event::Kind::ScrollWheel:
      return platform::Posted::Ignored;
  }
  return platform::Posted::Ignored;
}

}  // namespace deskhand::atspi
