#include "platform/atspi/atspi_nodes.h"

#include "platform/atspi/atspi_managed.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_showing.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace deskhand::atspi {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// The text of a node is cut by the helper to a few hundred characters; more
// than this never shows.
constexpr int kTextCharacters = 4096;
constexpr std::uint32_t kRelationLabelledBy = 2;

// Roles (AT-SPI numbers) whose text is their value.
const std::set<std::uint32_t> kTextValueRoles = {61 /*text*/, 79 /*entry*/, 73 /*paragraph*/, 29 /*label*/,
                                                 56 /*table cell*/,
                                                 116 /*static*/, 83 /*heading*/, 94 /*document text*/,
                                                 82 /*document frame*/, 60 /*terminal*/};
// Roles whose number is their value.
const std::set<std::uint32_t> kNumberValueRoles = {51 /*slider*/, 52 /*spin button*/, 48 /*scroll bar*/,
                                                   42 /*progress bar*/, 103 /*level bar*/, 15 /*dial*/};
// Controls whose name may come from a label next to them.
const std::set<std::uint32_t> kLabelledRoles = {61, 79, 40 /*password*/, 52, 11 /*combo*/, 51, 98 /*list box*/,
                                                55 /*table*/, 65 /*tree*/, 66 /*tree table*/, 31 /*list*/};
// Roles whose checked state is their value.
const std::set<std::uint32_t> kCheckedRoles = {7 /*check box*/, 44 /*radio*/, 62 /*toggle*/,
                                               8 /*check menu item*/, 45 /*radio menu item*/};
constexpr std::uint32_t kPasswordText = 40;
constexpr std::uint32_t kCharacterBoundary = 0;  // AT-SPI's TEXT_BOUNDARY_CHAR
constexpr int kMultiLine = 17;

Node::Status statusOf(CallError e) {
  switch (e.kind) {
    case CallError::Kind::Gone: return Node::Status::Gone;
    case CallError::Kind::TimedOut: return Node::Status::TimedOut;
    case CallError::Kind::Unreachable: return Node::Status::Unreachable;
    default: return Node::Status::Failed;
  }
}

std::optional<std::string> readString(sd_bus_message* m) {
  const char* s = nullptr;
  if (m == nullptr || sd_bus_message_read(m, "s", &s) < 0 || s == nullptr) return std::nullopt;
  return std::string(s);
}

std::optional<std::vector<ObjectRef>> readRefs(sd_bus_message* m) {
  if (m == nullptr || sd_bus_message_enter_container(m, 'a', "(so)") < 0) return std::nullopt;
  std::vector<ObjectRef> out;
  const char* name = nullptr;
  const char* path = nullptr;
  while (sd_bus_message_read(m, "(so)", &name, &path) > 0) out.push_back({name, path});
  sd_bus_message_exit_container(m);
  return out;
}

Batch::Appender noArguments() { return nullptr; }

// Puts a text property's value in `target`; leaves it as it was otherwise.
Batch::Handler intoText(std::string* target) {
  return [target](sd_bus_message* r, CallError) {
    const char* text = nullptr;
    if (readVariant(r, "s", &text) && text != nullptr) *target = text;
  };
}

std::uint64_t readStates(sd_bus_message* r) {
  std::uint64_t states = 0;
  if (sd_bus_message_enter_container(r, 'a', "u") < 0) return states;
  std::uint32_t word = 0;
  for (int w = 0; sd_bus_message_read(r, "u", &word) > 0; ++w)
    if (w < 2) states |= static_cast<std::uint64_t>(word) << (32 * w);
  sd_bus_message_exit_container(r);
  return states;
}

std::vector<std::string> readStrings(sd_bus_message* r) {
  std::vector<std::string> out;
  if (sd_bus_message_enter_container(r, 'a', "s") < 0) return out;
  const char* s = nullptr;
  while (sd_bus_message_read(r, "s", &s) > 0) out.emplace_back(s);
  sd_bus_message_exit_container(r);
  return out;
}

}  // namespace

bool classNamed(const std::string& n) {
  if (n.size() < 4 || (n.compare(0, 3, "Gtk") != 0 && n.compare(0, 3, "Adw") != 0) ||
      !std::isupper(static_cast<unsigned char>(n[3])))
    return false;
  return std::all_of(n.begin(), n.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool doubledName(const std::string& n) {
  if (n.size() < 3 || n.size() % 2 == 0) return false;
  const std::size_t half = n.size() / 2;
  return n[half] == ' ' && n.compare(0, half, n, half + 1, half) == 0;
}

bool numberValued(const Node& node) {
  return kNumberValueRoles.count(node.role) != 0 && node.implements("org.a11y.atspi.Value");
}

bool Node::implements(const std::string& interface) const {
  return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

namespace {

constexpr std::uint32_t kMenuBar = 34;
constexpr const char* kTableInterface = "org.a11y.atspi.Table";

// A field a person types a line into, of a role any text has: one that could
// draw its characters hidden.
bool mayHideItsText(const Node& node) {
  return (node.role == 61 /*text*/ || node.role == 79 /*entry*/) && node.has(state::kEditable) &&
         !node.has(kMultiLine) && node.implements("org.a11y.atspi.Text");
}
constexpr std::uint32_t kComboBox = 11, kToggleButton = 62;

// Words of lower-case letters, digits and dashes joined by dots: a name for
// programs, never translated.
bool actionIdentifier(const std::string& name) {
  bool dot = false, word = false;
  for (char c : name) {
    if (c == '.') {
      if (!word) return false;
      dot = true;
      word = false;
    } else if (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      word = true;
    } else {
      return false;
    }
  }
  return dot && word;
}

bool samePlace(const platform::Rect& a, const platform::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The Accessible interface's properties from one GetAll's answer: its name
// and child count, and (for an object without a name of its own, the only
// one they serve) its description and help text. False when the answer is
// not a list of properties.
bool readAccessibleProperties(sd_bus_message* r, Node& node) {
  if (r == nullptr || sd_bus_message_enter_container(r, 'a', "{sv}") < 0) return false;
  std::string description, helpText;
  while (sd_bus_message_enter_container(r, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(r, "s", &key) < 0 || key == nullptr) break;
    const char* text = nullptr;
    std::int32_t count = 0;
    if (std::strcmp(key, "Name") == 0 && readVariant(r, "s", &text)) {
      node.name = text != nullptr ? text : "";
    } else if (std::strcmp(key, "Description") == 0 && readVariant(r, "s", &text)) {
      description = text != nullptr ? text : "";
    } else if (std::strcmp(key, "HelpText") == 0 && readVariant(r, "s", &text)) {
      helpText = text != nullptr ? text : "";
    } else if (std::strcmp(key, "ChildCount") == 0 && readVariant(r, "i", &count)) {
      node.childCount = count;
    } else {
      sd_bus_message_skip(r, "v");
    }
    sd_bus_message_exit_container(r);
  }
  sd_bus_message_exit_container(r);
  if (node.name.empty() || classNamed(node.name)) {
    node.description = std::move(description);
    if (node.description.empty()) node.helpText = std::move(helpText);
  }
  return true;
}

// Asks an object's basics: role, name, states, child count and interfaces
// (its description and help text only serve an object without a name: with
// the properties all at once they come along, else they are asked after).
// `then` runs once the last of them has arrived (an application answers a
// connection in order). `allAtOnce`: the toolkit answers GetAll of the
// Accessible interface (one call instead of one a property). `kept` (when
// the toolkit keeps its objects' paths): the interfaces asked before, not
// asked again, and where those asked are kept.
void askBasics(Batch& batch, const std::string& dest, const std::string& path, Node& node, bool allAtOnce,
               InterfaceCache* kept, std::function<void()> then) {
  // What was read with its parent is not asked again.
  const bool statesKnown = node.roleAndStatesOnly && node.status == Node::Status::Read;
  const bool roleKnown = statesKnown && node.role != 0;
  node.roleAndStatesOnly = false;
  node.status = Node::Status::Read;
  auto fail = [&node](CallError e) {
    if (node.status == Node::Status::Read) node.status = statusOf(e);
  };
  std::optional<std::vector<std::string>> interfaces;
  if (kept != nullptr) interfaces = kept->find(path);
  // The call answered last, which `then` waits for.
  enum class Last : std::uint8_t { Interfaces, States, Properties };
  const Last last = !interfaces ? Last::Interfaces : !statesKnown ? Last::States : Last::Properties;
  // The first call made tells whether the object is there: its role, or
  // when that is known, its properties (its states, when the toolkit only
  // answers them one at a time).
  if (!roleKnown)
    batch.call(dest, path, kAccessible, "GetRole", noArguments(), [&node, fail](sd_bus_message* r, CallError e) {
      if (r == nullptr || sd_bus_message_read(r, "u", &node.role) < 0) fail(e);
    });
  else if (!allAtOnce)
    batch.call(dest, path, kAccessible, "GetState", noArguments(), [&node, fail](sd_bus_message* r, CallError e) {
      if (r == nullptr) {
        fail(e);
      } else {
        node.states = readStates(r);
      }
    });
  auto waiting = std::make_shared<int>(1);
  auto finish = [waiting, then = std::move(then)] {
    if (--*waiting == 0 && then) then();
  };
  if (allAtOnce) {
    batch.call(dest, path, kProperties, "GetAll",
               [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kAccessible); },
               [&node, &batch, &dest, &path, fail, roleKnown, waiting, finish, last](sd_bus_message* r, CallError e) {
                 auto done = [&finish, last] {
                   if (last == Last::Properties) finish();
                 };
                 if (readAccessibleProperties(r, node)) {
                   node.described = true;
                   done();
                   return;
                 }
                 if (roleKnown && e.kind != CallError::Kind::Unsupported && e.kind != CallError::Kind::Other) {
                   fail(e);
                   done();
                   return;
                 }
                 // Not answered as a whole after all: one at a time, and
                 // what follows the basics waits for them.
                 *waiting += 2;
                 batch.call(dest, path, kProperties, "Get", property(kAccessible, "Name"),
                            [&node, finish](sd_bus_message* n, CallError) {
                              const char* text = nullptr;
                              if (readVariant(n, "s", &text) && text != nullptr) node.name = text;
                              finish();
                            });
                 batch.call(dest, path, kProperties, "Get", property(kAccessible, "ChildCount"),
                            [&node, finish](sd_bus_message* c, CallError) {
                              std::int32_t count = 0;
                              if (readVariant(c, "i", &count)) node.childCount = count;
                              finish();
                            });
                 done();
               });
  } else {
    // One property at a time: Qt's bridge crashes its application on
    // GetAll of the Accessible interface, and answers every Get.
    batch.call(dest, path, kProperties, "Get", property(kAccessible, "Name"), intoText(&node.name));
    batch.call(dest, path, kProperties, "Get", property(kAccessible, "ChildCount"),
               [&node, finish, last](sd_bus_message* r, CallError) {
                 std::int32_t count = 0;
                 if (readVariant(r, "i", &count)) node.childCount = count;
                 if (last == Last::Properties) finish();
               });
  }
  if (!statesKnown)
    batch.call(dest, path, kAccessible, "GetState", noArguments(), [&node, finish, last](sd_bus_message* r, CallError) {
      if (r != nullptr) node.states = readStates(r);
      if (last == Last::States) finish();
    });
  if (interfaces) {
    node.interfaces = std::move(*interfaces);
    return;
  }
  batch.call(dest, path, kAccessible, "GetInterfaces", noArguments(),
             [&node, &path, kept, finish](sd_bus_message* r, CallError) {
               if (r != nullptr) {
                 node.interfaces = readStrings(r);
                 if (kept != nullptr) kept->keep(path, node.interfaces);
               }
               finish();
             });
}

// Asks what tells whether a child shows: its states, and its role where
// the rules look at it (under a menu or a combo box, and where menus are
// told apart by their role alone); with `place`, where it is (a toolkit
// that marks only its windows showing gives what is off screen no area).
// The rest is asked only of the children a walk reaches (a list of hundreds
// of rows is mostly not).
void askRoleAndStates(Batch& batch, const std::string& dest, const std::string& path, Node& node, bool role,
                      bool place) {
  node.status = Node::Status::Read;
  node.roleAndStatesOnly = true;
  if (role)
    batch.call(dest, path, kAccessible, "GetRole", noArguments(), [&node](sd_bus_message* r, CallError) {
      if (r != nullptr) sd_bus_message_read(r, "u", &node.role);
    });
  batch.call(dest, path, kAccessible, "GetState", noArguments(), [&node](sd_bus_message* r, CallError e) {
    if (r != nullptr) {
      node.states = readStates(r);
    } else if (node.status == Node::Status::Read) {
      node.status = statusOf(e);
    }
  });
  if (place)
    batch.call(dest, path, "org.a11y.atspi.Component", "GetExtents",
               [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
               [&node](sd_bus_message* r, CallError) {
                 std::int32_t x = 0, y = 0, w = 0, h = 0;
                 if (r == nullptr || sd_bus_message_read(r, "(iiii)", &x, &y, &w, &h) < 0) return;
                 node.offScreen = w <= 0 || h <= 0;
                 if (!node.offScreen && x != INT_MIN && y != INT_MIN)
                   node.extents = platform::Rect{double(x), double(y), double(w), double(h)};
               });
}

// An object's extents on the screen, when it has area.
void askExtents(Batch& batch, const std::string& dest, const std::string& path, std::optional<platform::Rect>* into) {
  batch.call(dest, path, "org.a11y.atspi.Component", "GetExtents",
             [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
             [into](sd_bus_message* r, CallError) {
               std::int32_t x = 0, y = 0, w = 0, h = 0;
               if (r == nullptr || sd_bus_message_read(r, "(iiii)", &x, &y, &w, &h) < 0) return;
               if (x == INT_MIN || y == INT_MIN || w <= 0 || h <= 0) return;
               *into = platform::Rect{double(x), double(y), double(w), double(h)};
             });
}

// Whether a combo box's pop-up list, which says it shows, is placed on the
// screen: a toolkit that does not say whether the combo box is open (Qt)
// keeps a closed one's list showing, without area.
void askListPlaced(Batch& batch, const std::string& dest, const std::string& path, bool* placed) {
  batch.call(dest, path, "org.a11y.atspi.Component", "GetExtents",
             [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
             [placed](sd_bus_message* r, CallError) {
               std::int32_t x = 0, y = 0, w = 0, h = 0;
               *placed = r == nullptr || (sd_bus_message_read(r, "(iiii)", &x, &y, &w, &h) >= 0 && w > 0 && h > 0);
             });
}

// A combo box's choice, when it has no text of its own (a web page's
// select, which is named by its label): the name of the item its list
// selects. `kept`: as for askBasics.
void askChoice(Batch& batch, const std::string& dest, const std::string& path, Node& node, InterfaceCache* kept) {
  auto selectedName = [&batch, &dest, &node](sd_bus_message* r, CallError) {
    const char *name = nullptr, *item = nullptr;
    if (r == nullptr || sd_bus_message_read(r, "(so)", &name, &item) <= 0 || item == nullptr || dest != name ||
        std::string_view(item) == "/org/a11y/atspi/null")
      return;
    batch.call(dest, item, kProperties, "Get", property(kAccessible, "Name"), [&node](sd_bus_message* n, CallError) {
      const char* text = nullptr;
      if (readVariant(n, "s", &text) && text != nullptr && *text != '\0') node.text = text;
    });
  };
  auto listed = [&batch, &dest, selectedName, kept](sd_bus_message* r, CallError) {
    const char *name = nullptr, *list = nullptr;
    if (r == nullptr || sd_bus_message_read(r, "(so)", &name, &list) <= 0 || list == nullptr || dest != name) return;
    std::string listPath = list;
    // Only a list that says it has a selection is asked for it.
    auto selection = [&batch, &dest, listPath, selectedName](const std::vector<std::string>& interfaces) {
      if (std::find(interfaces.begin(), interfaces.end(), "org.a11y.atspi.Selection") == interfaces.end()) return;
      batch.call(dest, listPath, "org.a11y.atspi.Selection", "GetSelectedChild",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); }, selectedName);
    };
    if (kept != nullptr)
      if (auto interfaces = kept->find(listPath)) {
        selection(*interfaces);
        return;
      }
    batch.call(dest, listPath, kAccessible, "GetInterfaces", noArguments(),
               [listPath, selection, kept](sd_bus_message* i, CallError) {
                 if (i == nullptr) return;
                 auto interfaces = readStrings(i);
                 if (kept != nullptr) kept->keep(listPath, interfaces);
                 selection(interfaces);
               });
  };
  batch.call(dest, path, kAccessible, "GetChildAtIndex", [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); },
             listed);
}

// The most children of the container of a toggle button that stands for a
// hidden combo box: the combo box, its entry, the button.
constexpr std::size_t kComboButtonSiblings = 4;

// Whether a showing toggle button stands for a combo box beside it that does
// not show (see Node::comboButton); if so, marks it, and asks the combo
// box's choice and label for it. `kept`: as for askBasics.
void askComboButton(Batch& batch, const std::string& dest, const std::string& path, Node& node, InterfaceCache* kept) {
  auto sibling = [&batch, &dest, &node, kept](const std::string& combo) {
    batch.call(dest, combo, kAccessible, "GetState", noArguments(), [&batch, &dest, &node, combo, kept](sd_bus_message* r, CallError) {
      if (r == nullptr || node.comboButton) return;
      Node states;
      states.states = readStates(r);
      if (states.has(state::kShowing) || states.has(state::kDefunct)) return;
      node.comboButton = true;
      node.value.reset();  // its pressed state is the list's, not a value
      // Its choice: the item its list, or the combo box itself (GTK), selects.
      askChoice(batch, dest, combo, node, kept);
      batch.call(dest, combo, "org.a11y.atspi.Selection", "GetSelectedChild",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); },
                 [&batch, &dest, &node](sd_bus_message* m, CallError) {
                   const char *name = nullptr, *item = nullptr;
                   if (m == nullptr || sd_bus_message_read(m, "(so)", &name, &item) <= 0 || item == nullptr ||
                       name == nullptr || dest != name || std::string_view(item) == "/org/a11y/atspi/null")
                     return;
                   batch.call(dest, item, kProperties, "Get", property(kAccessible, "Name"), [&node](sd_bus_message* n, CallError) {
                     const char* text = nullptr;
                     if (readVariant(n, "s", &text) && text != nullptr && *text != '\0' && !node.text) node.text = text;
                   });
                 });
      if (!node.labelledBy)
        batch.call(dest, combo, kAccessible, "GetRelationSet", noArguments(), [&batch, &dest, &node](sd_bus_message* m, CallError) {
          if (m == nullptr || sd_bus_message_enter_container(m, 'a', "(ua(so))") < 0) return;
          std::optional<ObjectRef> label;
          while (sd_bus_message_enter_container(m, 'r', "ua(so)") > 0) {
            std::uint32_t type = 0;
            sd_bus_message_read(m, "u", &type);
            auto targets = readRefs(m);
            sd_bus_message_exit_container(m);
            if (type == kRelationLabelledBy && targets && !targets->empty() && !label) label = targets->front();
          }
          if (!label || label->name != dest) return;
          batch.call(dest, label->path, kProperties, "Get", property(kAccessible, "Name"), [&node](sd_bus_message* n, CallError) {
            const char* text = nullptr;
            if (readVariant(n, "s", &text) && text != nullptr && *text != '\0' && !node.labelledBy) node.labelledBy = text;
          });
        });
    });
  };
  auto siblings = [&batch, &dest, path, sibling](sd_bus_message* r, CallError) {
    auto children = readRefs(r);
    if (!children || children->size() > kComboButtonSiblings) return;
    for (const auto& child : *children) {
      if (child.name != dest || child.path == path) continue;
      batch.call(dest, child.path, kAccessible, "GetRole", noArguments(), [sibling, combo = child.path](sd_bus_message* m, CallError) {
        std::uint32_t role = 0;
        if (m != nullptr && sd_bus_message_read(m, "u", &role) > 0 && role == kComboBox) sibling(combo);
      });
    }
  };
  batch.call(dest, path, kProperties, "Get", property(kAccessible, "Parent"), [&batch, &dest, siblings](sd_bus_message* r, CallError) {
    const char *name = nullptr, *parent = nullptr;
    if (r == nullptr || sd_bus_message_enter_container(r, 'v', "(so)") <= 0 ||
        sd_bus_message_read(r, "(so)", &name, &parent) <= 0 || name == nullptr || parent == nullptr || dest != name ||
        std::string_view(parent) == "/org/a11y/atspi/null")
      return;
    batch.call(dest, parent, kAccessible, "GetChildren", noArguments(), siblings);
  });
}

// Reads what is missing of the nodes: the basics where `known` is false, and
// the fields asked for. Calls that an object's interfaces rule out are not
// made; calls that need an earlier answer are sent the moment it arrives, so
// the application is kept busy without gaps. With children, each shown
// child's basics go into `shown`. The caller holds the connection's mutex.
void complete(Application& app, Connection& connection, const std::vector<std::string>& paths,
              std::vector<Node>& nodes, const std::vector<bool>& known, const NodeFields& fields,
              const ToolkitTraits& traits, std::unordered_map<std::string, Node>* shown) {
  const std::string& dest = app.busName();
  InterfaceCache* kept = traits.keepsObjectPaths ? &app.interfaces : nullptr;
  std::vector<std::optional<ObjectRef>> labels(paths.size());
  // Every child read, by path (references to its entries stay valid).
  std::unordered_map<std::string, Node> kids;
  std::vector<std::size_t> managed;

  // The value, once it is known whether the text may be read, and a
  // password's length.
  auto readValue = [&](Batch& batch, std::size_t i) {
    Node& node = nodes[i];
    if (fields.value && node.role != kPasswordText) {
      if (kTextValueRoles.count(node.role) != 0 && node.implements("org.a11y.atspi.Text")) {
        // Toolkits (Qt, Firefox, LibreOffice) answer "" or fail when the end
        // is past the text's length, and one application may mix toolkits
        // (LibreOffice's dialogs are GTK's, its documents its own): the
        // length is asked at the same time, and the text asked again within
        // it when it came back empty but is not. Where the toolkit answers
        // such a range with the text, the length is asked only of a text
        // that came back empty (what is read is the same, in one call
        // fewer for each text that has some).
        if (traits.answersTextPastItsEnd) {
          batch.call(dest, paths[i], "org.a11y.atspi.Text", "GetText",
                     [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, kTextCharacters); },
                     [&node, &batch, &dest, &path = paths[i]](sd_bus_message* r, CallError) {
                       auto text = readString(r);
                       if (text && !text->empty()) {
                         node.text = std::move(text);
                         return;
                       }
                       batch.call(dest, path, kProperties, "Get", property("org.a11y.atspi.Text", "CharacterCount"),
                                  [&node, &batch, &dest, &path, first = std::move(text)](sd_bus_message* c, CallError) mutable {
                                    std::int32_t length = 0;
                                    if (!readVariant(c, "i", &length) || length <= 0) {
                                      node.text = std::move(first);
                                      return;
                                    }
                                    const std::int32_t end = std::min(length, kTextCharacters);
                                    batch.call(dest, path, "org.a11y.atspi.Text", "GetText",
                                               [end](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, end); },
                                               [&node](sd_bus_message* reply, CallError) { node.text = readString(reply); });
                                  });
                     });
        } else {
          struct Pending {
            std::optional<std::string> text;
            std::optional<std::int32_t> length;
            int answers = 0;
          };
          auto pending = std::make_shared<Pending>();
          auto settle = [&node, &batch, &dest, &path = paths[i], pending] {
            if (++pending->answers < 2) return;
            const std::int32_t length = pending->length.value_or(0);
            if ((pending->text && !pending->text->empty()) || length <= 0) {
              node.text = std::move(pending->text);
              return;
            }
            const std::int32_t end = std::min(length, kTextCharacters);
            batch.call(dest, path, "org.a11y.atspi.Text", "GetText",
                       [end](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, end); },
                       [&node](sd_bus_message* reply, CallError) { node.text = readString(reply); });
          };
          batch.call(dest, paths[i], "org.a11y.atspi.Text", "GetText",
                     [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, kTextCharacters); },
                     [pending, settle](sd_bus_message* r, CallError) {
                       pending->text = readString(r);
                       settle();
                     });
          batch.call(dest, paths[i], kProperties, "Get", property("org.a11y.atspi.Text", "CharacterCount"),
                     [pending, settle](sd_bus_message* r, CallError) {
                       std::int32_t length = 0;
                       if (readVariant(r, "i", &length)) pending->length = length;
                       settle();
                     });
        }
      } else if (kNumberValueRoles.count(node.role) != 0 && node.implements("org.a11y.atspi.Value")) {
        batch.call(dest, paths[i], kProperties, "Get", property("org.a11y.atspi.Value", "CurrentValue"),
                   [&node](sd_bus_message* r, CallError) {
                     double v = 0;
                     if (readVariant(r, "d", &v)) node.value = v;
                   });
      } else if (kCheckedRoles.count(node.role) != 0) {
        node.value = node.has(state::kChecked) ? 1 : 0;
        if (node.role == kToggleButton && node.childCount == 0 && node.has(state::kShowing))
          askComboButton(batch, dest, paths[i], node, kept);
      } else if (node.role == 11 /*combo box*/ && !node.implements("org.a11y.atspi.Text") && node.childCount > 0) {
        askChoice(batch, dest, paths[i], node, kept);
      }
    }
    if (fields.length && node.role == kPasswordText && node.implements("org.a11y.atspi.Text"))
      batch.call(dest, paths[i], kProperties, "Get", property("org.a11y.atspi.Text", "CharacterCount"),
                 [&node](sd_bus_message* r, CallError) {
                   std::int32_t length = 0;
                   if (readVariant(r, "i", &length) && length >= 0) node.characterCount = length;
                 });
  };

  // What depends on the role and interfaces: the value and the label; and
  // the help text, the last name there is, when there is no other.
  auto dependents = [&](Batch& batch, std::size_t i) {
    Node& node = nodes[i];
    if (node.status != Node::Status::Read) return;
    if ((node.name.empty() || classNamed(node.name)) && !node.described)
      batch.call(dest, paths[i], kProperties, "Get", property(kAccessible, "Description"),
                 [&node, &batch, &dest, &path = paths[i]](sd_bus_message* r, CallError) {
                   node.described = true;
                   const char* text = nullptr;
                   if (readVariant(r, "s", &text) && text != nullptr) node.description = text;
                   if ((node.name.empty() || classNamed(node.name)) && node.description.empty())
                     batch.call(dest, path, kProperties, "Get", property(kAccessible, "HelpText"), intoText(&node.helpText));
                 });
    // A toolkit may give a field that draws other characters than its own
    // (GTK 4's entry with its visibility off, libadwaita's password row) the
    // role of any text: the character it shows first, asked beside the
    // text's first, tells. Such a field is a password, and its text is never
    // read.
    if (mayHideItsText(node)) {
      struct Look {
        std::optional<std::string> first, shown;
        int answers = 0;
      };
      auto look = std::make_shared<Look>();
      auto settle = [&node, &batch, &readValue, i, look] {
        if (++look->answers < 2) return;
        if (look->first && look->shown && !look->first->empty() && !look->shown->empty() && *look->first != *look->shown)
          node.role = kPasswordText;
        readValue(batch, i);
      };
      batch.call(dest, paths[i], "org.a11y.atspi.Text", "GetText",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, 1); },
                 [look, settle](sd_bus_message* r, CallError) {
                   look->first = readString(r);
                   settle();
                 });
      batch.call(dest, paths[i], "org.a11y.atspi.Text", "GetTextAtOffset",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "iu", 0, kCharacterBoundary); },
                 [look, settle](sd_bus_message* r, CallError) {
                   look->shown = readString(r);
                   settle();
                 });
    } else {
      readValue(batch, i);
    }
    // A combo box's current choice: GTK's selects its item; Qt's is named
    // after it.
    if (fields.value && node.role == kComboBox && !node.name.empty()) {
      if (node.implements("org.a11y.atspi.Selection")) {
        batch.call(dest, paths[i], "org.a11y.atspi.Selection", "GetSelectedChild",
                   [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); },
                   [&node, &batch, &dest, byModel = traits.namesComboBoxesByModel](sd_bus_message* r, CallError) {
                     const char *name = nullptr, *path = nullptr;
                     if (r == nullptr || sd_bus_message_read(r, "(so)", &name, &path) <= 0 || path == nullptr ||
                         name == nullptr || dest != name || std::strcmp(path, "/org/a11y/atspi/null") == 0)
                       return;
                     batch.call(dest, path, kProperties, "Get", property(kAccessible, "Name"),
                                [&node, byModel](sd_bus_message* reply, CallError) {
                                  const char* text = nullptr;
                                  if (!readVariant(reply, "s", &text) || text == nullptr || *text == '\0') return;
                                  node.choice = text;
                                  // The name its toolkit made of the current row, which need
                                  // not be the text shown: the choice stands for it.
                                  if (byModel) node.name = text;
                                });
                   });
      } else if (traits.namesComboBoxesByChoice) {
        node.choice = node.name;
      }
    }
    // What labels it: for a control without a name, for a combo box (named
    // after its choice), and for a name that may be a label twice.
    if (fields.label && ((kLabelledRoles.count(node.role) != 0 && (node.name.empty() || node.role == kComboBox)) ||
                         doubledName(node.name)))
      batch.call(dest, paths[i], kAccessible, "GetRelationSet", noArguments(),
                 [&label = labels[i]](sd_bus_message* r, CallError) {
                   if (r == nullptr || sd_bus_message_enter_container(r, 'a', "(ua(so))") < 0) return;
                   while (sd_bus_message_enter_container(r, 'r', "ua(so)") > 0) {
                     std::uint32_t type = 0;
                     sd_bus_message_read(r, "u", &type);
                     auto targets = readRefs(r);
                     sd_bus_message_exit_container(r);
                     if (type == kRelationLabelledBy && targets && !targets->empty() && !label) label = targets->front();
                   }
                 });
  };

  // The children: listed when few, one at a time up to the cap when many,
  // and never all of an object that manages its descendants (after the
  // batch). Each child's basics are asked as soon as it is known.
  auto askChildren = [&](Batch& batch, std::size_t i) {
    Node& node = nodes[i];
    if (!fields.children || node.status != Node::Status::Read || node.children) return;
    if ((node.role == kMenuBar || isMenu(node)) && node.implements("org.a11y.atspi.Selection"))
      batch.call(dest, paths[i], "org.a11y.atspi.Selection", "GetSelectedChild",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); },
                 [&node](sd_bus_message* r, CallError) {
                   const char *name = nullptr, *path = nullptr;
                   if (r != nullptr && sd_bus_message_read(r, "(so)", &name, &path) > 0 && path != nullptr)
                     node.selectedChild = path;
                 });
    // A menu bar's place, unless read already: one without an area shows
    // none of its menus (atspi_showing.h).
    if (node.role == kMenuBar && !node.extents && !node.noArea && node.childCount != 0)
      batch.call(dest, paths[i], "org.a11y.atspi.Component", "GetExtents",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
                 [&node](sd_bus_message* r, CallError) {
                   std::int32_t x = 0, y = 0, w = 0, h = 0;
                   if (r != nullptr && sd_bus_message_read(r, "(iiii)", &x, &y, &w, &h) >= 0) node.noArea = w <= 0 || h <= 0;
                 });
    if (node.closedMenu || node.childCount == 0) {
      node.children.emplace();
      return;
    }
    if (node.has(state::kManagesDescendants)) {
      managed.push_back(i);
      return;
    }
    const bool roles = !traits.marksShowing || node.role == kMenuBar || node.role == 11 || isMenu(node) ||
                       node.implements(kTableInterface);
    auto askKid = [&batch, &dest, &kids, &traits, roles](const ObjectRef& ref) {
      if (ref.name != dest || kids.count(ref.path) != 0) return;
      askRoleAndStates(batch, dest, ref.path, kids[ref.path], roles, !traits.marksShowing);
    };
    if (node.childCount > kChildrenCap) {
      node.partialChildren = true;
      node.children.emplace(static_cast<std::size_t>(kChildrenCap));
      for (std::int32_t k = 0; k < kChildrenCap; ++k)
        batch.call(dest, paths[i], kAccessible, "GetChildAtIndex",
                   [k](sd_bus_message* m) { return sd_bus_message_append(m, "i", k); },
                   [&node, k, askKid](sd_bus_message* r, CallError) {
                     const char *name = nullptr, *path = nullptr;
                     if (r == nullptr || sd_bus_message_read(r, "(so)", &name, &path) <= 0 || path == nullptr) return;
                     (*node.children)[static_cast<std::size_t>(k)] = ObjectRef{name, path};
                     askKid((*node.children)[static_cast<std::size_t>(k)]);
                   });
      return;
    }
    batch.call(dest, paths[i], kAccessible, "GetChildren", noArguments(), [&node, askKid](sd_bus_message* r, CallError) {
      node.children = readRefs(r);
      if (node.children)
        for (const auto& child : *node.children) askKid(child);
    });
  };

  // Its place and actions, unless its interfaces rule them out (when they
  // are not known, both are asked).
  auto askRest = [&](Batch& batch, std::size_t i, bool interfacesKnown) {
    Node& node = nodes[i];
    if (node.status != Node::Status::Read) return;
    if (fields.extents && (!interfacesKnown || node.implements("org.a11y.atspi.Component")))
      batch.call(dest, paths[i], "org.a11y.atspi.Component", "GetExtents",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
                 [&node, basics = fields.basics](sd_bus_message* r, CallError e) {
                   std::int32_t x = 0, y = 0, w = 0, h = 0;
                   if (r == nullptr && !basics && e.kind != CallError::Kind::Unsupported) {
                     node.status = statusOf(e);  // nothing else tells whether the object is there
                     return;
                   }
                   if (r == nullptr || sd_bus_message_read(r, "(iiii)", &x, &y, &w, &h) < 0) return;
                   // Objects never placed on screen report the smallest integer
                   // (GTK), -1 for every field (Firefox) or a rectangle without
                   // area (Qt at 0,0, Chromium anywhere).
                   node.noArea = w <= 0 || h <= 0;
                   if (x == INT_MIN || y == INT_MIN || w <= 0 || h <= 0) return;
                   node.extents = platform::Rect{double(x), double(y), double(w), double(h)};
                 });
    if (fields.actions && (!interfacesKnown || node.implements("org.a11y.atspi.Action")))
      batch.call(dest, paths[i], "org.a11y.atspi.Action", "GetActions", noArguments(),
                 [&node, &batch, &dest, &path = paths[i]](sd_bus_message* r, CallError) {
                   if (r == nullptr || sd_bus_message_enter_container(r, 'a', "(sss)") < 0) return;
                   std::vector<std::string> localized;
                   const char *name = nullptr, *description = nullptr, *keys = nullptr;
                   while (localized.size() < 64 && sd_bus_message_read(r, "(sss)", &name, &description, &keys) > 0)
                     localized.emplace_back(name != nullptr ? name : "");
                   // GetActions gives the names in the application's language; in
                   // English they are the stable names capitalised. Any other is
                   // asked for by index (GetName), which never translates.
                   node.actions.assign(localized.size(), std::string());
                   for (std::size_t a = 0; a < localized.size(); ++a) {
                     std::string lower = localized[a];
                     for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                     if (knownActionName(lower)) {
                       node.actions[a] = lower;
                       continue;
                     }
                     // An action's identifier ("clipboard.copy": how GTK 4
                     // names the actions of a widget's action groups) is
                     // its name in every language.
                     if (actionIdentifier(localized[a])) {
                       node.actions[a] = localized[a];
                       continue;
                     }
                     batch.call(dest, path, "org.a11y.atspi.Action", "GetName",
                                [a](sd_bus_message* m) { return sd_bus_message_append(m, "i", static_cast<std::int32_t>(a)); },
                                [&slot = node.actions[a]](sd_bus_message* reply, CallError) {
                                  if (auto s = readString(reply)) slot = *s;
                                });
                   }
                 });
  };

  {
    Batch batch(connection, app.timeout(), &app.responsiveness());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Node& node = nodes[i];
      if (!known[i] && fields.basics) {
        askBasics(batch, dest, paths[i], node, traits.answersGetAll, kept, [&batch, &dependents, &askChildren, &askRest, i] {
          dependents(batch, i);
          askChildren(batch, i);
          askRest(batch, i, true);
        });
        continue;
      }
      // Basics known, or not asked (then the node counts as read unless a
      // call says it is gone).
      if (!known[i]) node.status = Node::Status::Read;
      if (node.status != Node::Status::Read) continue;
      if (fields.basics) dependents(batch, i);
      askChildren(batch, i);
      askRest(batch, i, known[i]);
    }
    batch.run();
  }
  for (auto& node : nodes) std::erase(node.actions, std::string());

  // What manages its descendants: only what is on screen, bounded.
  if (!managed.empty()) {
    for (std::size_t i : managed) {
      auto children = managedChildren(app, connection, paths[i], nodes[i]);
      if (!children.read) continue;
      nodes[i].children = std::move(children.refs);
      nodes[i].childIndices = std::move(children.indices);
      nodes[i].partialChildren = children.partial;
    }
    Batch batch(connection, app.timeout(), &app.responsiveness());
    for (std::size_t i : managed)
      if (nodes[i].children)
        for (const auto& child : *nodes[i].children)
          if (child.name == dest && kids.count(child.path) == 0)
            askRoleAndStates(batch, dest, child.path, kids[child.path],
                             !traits.marksShowing || nodes[i].implements(kTableInterface), !traits.marksShowing);
    batch.run();
  }

  // Siblings in one place (a stack's pages keep the place they were given
  // when last shown) of a toolkit that marks only its windows showing: each
  // is asked what is at its middle, and only what is laid out there
  // answers. Those that find nothing where one of them finds something are
  // not on screen; where none finds anything (what cannot be pointed at),
  // all are kept.
  if (!traits.marksShowing) {
    struct Look {
      Node* kid;
      bool found = false;
    };
    std::vector<std::vector<Look>> groups;
    for (auto& node : nodes) {
      if (!node.children) continue;
      std::vector<Node*> placedKids;
      for (const auto& child : *node.children)
        if (auto kid = kids.find(child.path); kid != kids.end() && kid->second.status == Node::Status::Read &&
                                               kid->second.has(state::kVisible) && kid->second.extents &&
                                               !kid->second.offScreen)
          placedKids.push_back(&kid->second);
      std::vector<bool> taken(placedKids.size(), false);
      for (std::size_t a = 0; a < placedKids.size(); ++a) {
        if (taken[a]) continue;
        std::vector<Look> group{{placedKids[a]}};
        for (std::size_t b = a + 1; b < placedKids.size(); ++b)
          if (!taken[b] && samePlace(*placedKids[a]->extents, *placedKids[b]->extents)) {
            taken[b] = true;
            group.push_back({placedKids[b]});
          }
        if (group.size() > 1) groups.push_back(std::move(group));
      }
    }
    if (!groups.empty()) {
      Batch batch(connection, app.timeout(), &app.responsiveness());
      std::unordered_map<const Node*, std::string> pathOf;
      for (auto& [path, kid] : kids) pathOf.emplace(&kid, path);
      for (auto& group : groups)
        for (auto& look : group) {
          const platform::Rect& r = *look.kid->extents;
          const auto x = static_cast<std::int32_t>(r.x + r.width / 2), y = static_cast<std::int32_t>(r.y + r.height / 2);
          batch.call(dest, pathOf[look.kid], "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                     [x, y](sd_bus_message* m) { return sd_bus_message_append(m, "iiu", x, y, 0u); },
                     [&found = look.found](sd_bus_message* r, CallError) {
                       const char *name = nullptr, *path = nullptr;
                       found = r != nullptr && sd_bus_message_read(r, "(so)", &name, &path) > 0 && path != nullptr &&
                               std::strcmp(path, "/org/a11y/atspi/null") != 0;
                     });
        }
      batch.run();
      for (auto& group : groups)
        if (std::any_of(group.begin(), group.end(), [](const Look& l) { return l.found; }))
          for (auto& look : group)
            if (!look.found) look.kid->offScreen = true;
    }
  }

  // A combo box that does not say whether it is open: its list, when it says
  // it shows, is asked where it is.
  std::unordered_map<std::string, bool> placed;
  {
    Batch batch(connection, app.timeout(), &app.responsiveness());
    for (auto& node : nodes) {
      if (!node.children || node.role != 11 || node.has(state::kExpandable)) continue;
      for (const auto& child : *node.children) {
        auto kid = kids.find(child.path);
        if (kid == kids.end() || !popUpList(kid->second) || !kid->second.has(state::kShowing)) continue;
        askListPlaced(batch, dest, child.path, &placed[child.path]);
      }
    }
    batch.run();
  }

  // A table's header sections that say they show: where they are, and
  // where the table is.
  std::unordered_map<std::string, std::optional<platform::Rect>> sections;
  {
    std::unordered_map<std::size_t, std::optional<platform::Rect>> views;
    Batch batch(connection, app.timeout(), &app.responsiveness());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].children || !nodes[i].implements(kTableInterface)) continue;
      for (const auto& child : *nodes[i].children) {
        auto kid = kids.find(child.path);
        if (kid == kids.end() || !headerSection(kid->second) || !kid->second.has(state::kShowing) ||
            sections.count(child.path) != 0)
          continue;
        askExtents(batch, dest, child.path, &sections[child.path]);
        if (views.count(i) == 0) {
          views[i] = nodes[i].extents;
          if (!nodes[i].extents) askExtents(batch, dest, paths[i], &views[i]);
        }
      }
    }
    batch.run();
    // Kept as placed or not: nothing placed stands for a section left out.
    for (auto& [i, view] : views)
      for (const auto& child : *nodes[i].children)
        if (auto s = sections.find(child.path); s != sections.end() && s->second && !sectionPlaced(s->second, view))
          s->second.reset();
  }

  // Only what shows stays, with its basics for the next level.
  for (auto& node : nodes) {
    if (!node.children) continue;
    std::vector<ObjectRef> kept;
    std::vector<std::int64_t> keptIndices;
    for (std::size_t k = 0; k < node.children->size(); ++k) {
      const ObjectRef& child = (*node.children)[k];
      if (child.path.empty() || child.path == "/org/a11y/atspi/null") continue;
      const std::int64_t index = k < node.childIndices.size() ? node.childIndices[k] : static_cast<std::int64_t>(k);
      if (child.name != dest) {
        kept.push_back(child);  // another application's (an embedded one): read by its own
        keptIndices.push_back(index);
        continue;
      }
      auto kid = kids.find(child.path);
      if (kid == kids.end()) continue;
      if (auto p = placed.find(child.path); p != placed.end() && !p->second) continue;
      if (auto s = sections.find(child.path); s != sections.end() && !s->second) continue;
      if (!showsUnder(node, kid->second, child.path, traits)) continue;
      kept.push_back(child);
      keptIndices.push_back(index);
      if (shown != nullptr) shown->insert_or_assign(child.path, kid->second);
    }
    node.children = std::move(kept);
    node.childIndices = std::move(keptIndices);
  }

  // The labels' names.
  std::vector<std::size_t> ask;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (labels[i] && labels[i]->name == dest) ask.push_back(i);
  if (!ask.empty()) {
    Batch batch(connection, app.timeout(), &app.responsiveness());
    for (std::size_t i : ask)
      batch.call(dest, labels[i]->path, kProperties, "Get", property(kAccessible, "Name"),
                 [&node = nodes[i]](sd_bus_message* r, CallError) {
                   const char* text = nullptr;
                   if (readVariant(r, "s", &text) && text != nullptr && *text != '\0' && !classNamed(text))
                     node.labelledBy = text;
                 });
    batch.run();
  }
  // GTK 4 joins an object's own label and its labels' names: a button whose
  // label is both is named twice over.
  for (auto& node : nodes)
    if (node.labelledBy && doubledName(node.name) && node.name.compare(0, node.labelledBy->size(), *node.labelledBy) == 0 &&
        node.name.size() == 2 * node.labelledBy->size() + 1)
      node.name = *node.labelledBy;
}

}  // namespace

Reading readLevel(Application& app, const std::vector<std::string>& paths, const NodeFields& fields,
                  const std::vector<const Node*>& known) {
  Reading out;
  out.nodes.resize(paths.size());
  if (paths.empty()) return out;
  std::vector<bool> isKnown(paths.size(), false);
  for (std::size_t i = 0; i < paths.size() && i < known.size(); ++i) {
    if (known[i] == nullptr) continue;
    out.nodes[i] = *known[i];
    // What the basics do not hold is read again.
    out.nodes[i].children.reset();
    out.nodes[i].childIndices.clear();
    out.nodes[i].partialChildren = false;
    out.nodes[i].selectedChild.reset();
    // Whether a toggle button stands for a combo box is asked again, with
    // the choice it took from it.
    if (out.nodes[i].comboButton) {
      out.nodes[i].comboButton = false;
      out.nodes[i].text.reset();
    }
    // Its role and states alone: its other basics are asked (what else it
    // was found to be, an open menu, stays).
    isKnown[i] = !out.nodes[i].roleAndStatesOnly;
  }
  // Asked before the connection is held: it may ask the application.
  const ToolkitTraits traits =
      fields.children || fields.value || fields.basics ? toolkitTraits(app) : ToolkitTraits{};
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  complete(app, connection, paths, out.nodes, isKnown, fields, traits, fields.children ? &out.children : nullptr);
  return out;
}

std::unordered_map<std::string, Node> readSubtree(Application& app, const std::string& rootPath, std::size_t cap) {
  std::unordered_map<std::string, Node> out;
  NodeFields fields;
  fields.extents = false;
  std::vector<std::string> level{rootPath};
  std::unordered_map<std::string, Node> basics;
  while (!level.empty() && out.size() < cap) {
    if (level.size() > cap - out.size()) level.resize(cap - out.size());
    std::vector<const Node*> known;
    for (const auto& path : level) {
      auto it = basics.find(path);
      known.push_back(it == basics.end() ? nullptr : &it->second);
    }
    Reading reading = readLevel(app, level, fields, known);
    std::vector<std::string> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (reading.nodes[i].children)
        for (const auto& child : *reading.nodes[i].children)
          if (child.name == app.busName() && out.count(child.path) == 0 && child.path != level[i])
            next.push_back(child.path);
      out.emplace(level[i], std::move(reading.nodes[i]));
    }
    basics = std::move(reading.children);
    level = std::move(next);
  }
  return out;
}

Outcome invoke(Application& app, const std::string& path, const char* interface, const char* member,
               const Batch::Appender& append, const char* replySignature) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  Outcome outcome = Outcome::TimedOut;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), path, interface, member, append, [&](sd_bus_message* r, CallError e) {
    if (r == nullptr) {
      switch (e.kind) {
        case CallError::Kind::Gone: outcome = Outcome::Gone; break;
        case CallError::Kind::Unsupported: outcome = Outcome::Unsupported; break;
        case CallError::Kind::Unreachable: outcome = Outcome::Unreachable; break;
        case CallError::Kind::TimedOut: outcome = Outcome::TimedOut; break;
        default: outcome = Outcome::Refused; break;
      }
      return;
    }
    outcome = Outcome::Done;
    if (replySignature != nullptr && std::strcmp(replySignature, "b") == 0) {
      int ok = 0;
      if (sd_bus_message_read(r, "b", &ok) > 0 && ok == 0) outcome = Outcome::Refused;
    }
  });
  batch.run();
  return outcome;
}

std::vector<ObjectRef> objectsAtPoint(Application& app, const std::string& topPath, int x, int y) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  std::vector<ObjectRef> found;
  std::string path = topPath;
  // Each answer is the child at the point; the search goes down until none.
  for (int depth = 0; depth < 64; ++depth) {
    std::optional<ObjectRef> next;
    Batch batch(connection, app.timeout(), &app.responsiveness());
    batch.call(app.busName(), path, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
               [x, y](sd_bus_message* m) { return sd_bus_message_append(m, "iiu", x, y, 0u); },
               [&next](sd_bus_message* r, CallError) {
                 const char* name = nullptr;
                 const char* p = nullptr;
                 if (r != nullptr && sd_bus_message_read(r, "(so)", &name, &p) > 0) next = ObjectRef{name, p};
               });
    batch.run();
    if (!next || next->path == "/org/a11y/atspi/null" || next->path == path || next->name != app.busName()) break;
    found.push_back(*next);
    path = next->path;
  }
  return found;
}

ToolkitTraits toolkitTraits(Application& app) {
  constexpr int kWithinWindow = 1, kEditsText = 2, kMarksOpenMenus = 4, kMarksShowing = 8, kVisibleData = 16,
                kComboNames = 32, kComboModelNames = 64, kListsElsewhere = 128, kGetAll = 256, kKeepsPaths = 512,
                kTextPastEnd = 1024;
  if (int known = app.traits.load(); known >= 0)
    return {(known & kWithinWindow) != 0, (known & kEditsText) != 0, (known & kMarksOpenMenus) != 0,
            (known & kMarksShowing) != 0, (known & kVisibleData) != 0, (known & kComboNames) != 0,
            (known & kComboModelNames) != 0, (known & kListsElsewhere) != 0, (known & kGetAll) != 0,
            (known & kKeepsPaths) != 0, (known & kTextPastEnd) != 0};
  std::string toolkit, version;
  {
    Connection& connection = app.connection();
    std::lock_guard lock(connection.mutex());
    Batch batch(connection, app.timeout(), &app.responsiveness());
    batch.call(app.busName(), kRootPath, kProperties, "Get", property("org.a11y.atspi.Application", "ToolkitName"),
               intoText(&toolkit));
    batch.call(app.busName(), kRootPath, kProperties, "Get", property("org.a11y.atspi.Application", "Version"),
               intoText(&version));
    batch.run();
  }
  std::string name = toolkit;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ToolkitTraits traits;
  const bool gtk4 = name == "gtk" && version.starts_with("4.");
  traits.placesWithinWindow = gtk4;
  traits.editsText = name != "gecko";
  traits.marksOpenMenusShowing = !gtk4;
  traits.marksShowing = !gtk4;
  traits.saysChangesAsVisibleData = name == "j2se-access-bridge";
  traits.namesComboBoxesByChoice = name == "qt";
  traits.namesComboBoxesByModel = name == "gtk" && !gtk4;
  traits.listsPopUpsElsewhere = name == "gecko";
  traits.answersGetAll = name == "gtk";
  traits.keepsObjectPaths = name == "gtk" && !gtk4;
  traits.answersTextPastItsEnd = name == "gtk" && !gtk4;
  // An application that did not answer is asked again next time.
  if (!toolkit.empty())
    app.traits.store((traits.placesWithinWindow ? kWithinWindow : 0) | (traits.editsText ? kEditsText : 0) |
                     (traits.marksOpenMenusShowing ? kMarksOpenMenus : 0) | (traits.marksShowing ? kMarksShowing : 0) |
                     (traits.saysChangesAsVisibleData ? kVisibleData : 0) |
                     (traits.namesComboBoxesByChoice ? kComboNames : 0) |
                     (traits.namesComboBoxesByModel ? kComboModelNames : 0) |
                     (traits.listsPopUpsElsewhere ? kListsElsewhere : 0) | (traits.answersGetAll ? kGetAll : 0) |
                     (traits.keepsObjectPaths ? kKeepsPaths : 0) | (traits.answersTextPastItsEnd ? kTextPastEnd : 0));
  return traits;
}

std::optional<TextReading> readText(Application& app, const std::string& path, std::int32_t limit) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  std::optional<TextReading> out;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), path, kProperties, "Get", property("org.a11y.atspi.Text", "CharacterCount"),
             [&](sd_bus_message* r, CallError) {
               std::int32_t count = 0;
               if (!readVariant(r, "i", &count) || count < 0) return;
               out = TextReading{count, {}};
               const std::int32_t end = std::min(count, limit);
               if (end <= 0) return;
               batch.call(app.busName(), path, "org.a11y.atspi.Text", "GetText",
                          [end](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, end); },
                          [&out](sd_bus_message* reply, CallError) {
                            if (auto text = readString(reply)) {
                              out->text = std::move(*text);
                            } else {
                              out.reset();
                            }
                          });
             });
  batch.run();
  return out;
}

std::vector<ObjectRef> topLevels(Application& app, CallError* error) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  std::vector<ObjectRef> out;
  CallError failed;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), kRootPath, kAccessible, "GetChildren", noArguments(),
             [&out, &failed](sd_bus_message* r, CallError e) {
               if (auto refs = readRefs(r)) {
                 out = std::move(*refs);
               } else {
                 failed = e ? e : CallError{CallError::Kind::Other};
               }
             });
  batch.run();
  if (error != nullptr) *error = failed;
  return out;
}

}  // namespace deskhand::atspi
