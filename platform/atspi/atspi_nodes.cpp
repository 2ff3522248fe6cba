#include "platform/atspi/atspi_nodes.h"

#include "platform/atspi/atspi_roles.h"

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

bool Node::closedMenuPart(bool marksOpenMenusShowing) const {
  // A web document that is not shown is a background tab's (Firefox keeps
  // every tab's document in the window): left out like a closed menu.
  static const std::set<std::uint32_t> menuRoles = {33 /*menu*/, 41 /*popup menu*/, 35 /*menu item*/,
                                                    8 /*check menu item*/, 45 /*radio menu item*/,
                                                    95 /*document web*/};
  return menuRoles.count(role) != 0 && !has(marksOpenMenusShowing ? state::kShowing : state::kVisible);
}

bool Node::implements(const std::string& interface) const {
  return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

namespace {

// A name the caller already knows, by object path (from the application's
// cache); absent when it does not know that object.
using KnownName = std::function<std::optional<std::string>(const std::string& path)>;

// Reads what is missing of the nodes: the basics (role, name, description,
// states, interfaces) where `known` is false, and the fields asked for. Calls
// that an object's interfaces rule out are not made; calls that need an
// earlier answer are sent the moment it arrives, so the application is kept
// busy without gaps. The caller holds the connection's mutex.
void complete(Application& app, Connection& connection, const std::vector<std::string>& paths,
              std::vector<Node>& nodes, const std::vector<bool>& known, const NodeFields& fields,
              const KnownName& knownName) {
  const std::string& dest = app.busName();
  std::vector<std::optional<ObjectRef>> labels(paths.size());
  // Learnt from the application's first texts (the toolkit's name does not
  // tell: LibreOffice calls itself GTK).
  const bool clampsTextRanges = app.clampsTextRanges.load() == 1;

  // What depends on the role and interfaces: the value and the label.
  auto dependents = [&](Batch& batch, std::size_t i) {
    Node& node = nodes[i];
    if (node.status != Node::Status::Read) return;
    if (fields.value && node.role != kPasswordText) {
      if (kTextValueRoles.count(node.role) != 0 && node.implements("org.a11y.atspi.Text")) {
        // Toolkits (Qt, Firefox, LibreOffice) answer "" or fail when the end
        // is past the text's length: unless the application has shown that
        // it cuts the range, the length is asked at the same time, and the
        // text asked again within it when it came back empty but is not.
        struct Pending {
          std::optional<std::string> text;
          std::optional<std::int32_t> length;
          int answers = 0;
        };
        auto pending = clampsTextRanges ? nullptr : std::make_shared<Pending>();
        auto settle = [&node, &batch, &dest, &path = paths[i], &app, pending] {
          if (++pending->answers < 2) return;
          // LibreOffice fails the call instead of answering "".
          const std::int32_t length = pending->length.value_or(0);
          if (length > 0 && length < kTextCharacters) {
            int unknown = -1;
            app.clampsTextRanges.compare_exchange_strong(unknown, pending->text && !pending->text->empty() ? 1 : 0);
          }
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
                   [&node, pending, settle](sd_bus_message* r, CallError) {
                     if (!pending) {
                       node.text = readString(r);
                       return;
                     }
                     pending->text = readString(r);
                     settle();
                   });
        if (pending)
          batch.call(dest, paths[i], kProperties, "Get", property("org.a11y.atspi.Text", "CharacterCount"),
                     [pending, settle](sd_bus_message* r, CallError) {
                       std::int32_t length = 0;
                       if (readVariant(r, "i", &length)) pending->length = length;
                       settle();
                     });
      } else if (kNumberValueRoles.count(node.role) != 0 && node.implements("org.a11y.atspi.Value")) {
        batch.call(dest, paths[i], kProperties, "Get", property("org.a11y.atspi.Value", "CurrentValue"),
                   [&node](sd_bus_message* r, CallError) {
                     double v = 0;
                     if (readVariant(r, "d", &v)) node.value = v;
                   });
      } else if (kCheckedRoles.count(node.role) != 0) {
        node.value = node.has(state::kChecked) ? 1 : 0;
      }
    }
    if (fields.label && node.name.empty() && kLabelledRoles.count(node.role) != 0)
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

  {
    Batch batch(connection, app.timeout(), &app.responsiveness());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Node& node = nodes[i];
      const bool basics = known[i] || !fields.basics;
      // Without the interfaces, every call the fields need is made.
      const bool interfacesKnown = known[i];
      if (!known[i]) node.status = Node::Status::Read;
      if (node.status != Node::Status::Read) continue;
      auto fail = [&node](CallError e) {
        if (node.status == Node::Status::Read) node.status = statusOf(e);
      };
      if (!basics) {
        batch.call(dest, paths[i], kAccessible, "GetRole", noArguments(), [&node, fail](sd_bus_message* r, CallError e) {
          if (r == nullptr || sd_bus_message_read(r, "u", &node.role) < 0) fail(e);
        });
        // One property at a time: Qt's bridge crashes its application on
        // GetAll of the Accessible interface, and answers every Get.
        batch.call(dest, paths[i], kProperties, "Get", property(kAccessible, "Name"), intoText(&node.name));
        batch.call(dest, paths[i], kProperties, "Get", property(kAccessible, "Description"), intoText(&node.description));
        batch.call(dest, paths[i], kProperties, "Get", property(kAccessible, "HelpText"), intoText(&node.helpText));
        batch.call(dest, paths[i], kAccessible, "GetState", noArguments(), [&node](sd_bus_message* r, CallError) {
          if (r != nullptr) node.states = readStates(r);
        });
        // The last of the basics to arrive: what depends on them follows.
        batch.call(dest, paths[i], kAccessible, "GetInterfaces", noArguments(),
                   [&node, &batch, &dependents, i](sd_bus_message* r, CallError) {
                     if (r != nullptr) node.interfaces = readStrings(r);
                     dependents(batch, i);
                   });
      } else if (fields.basics) {
        dependents(batch, i);
      }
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
                       batch.call(dest, path, "org.a11y.atspi.Action", "GetName",
                                  [a](sd_bus_message* m) { return sd_bus_message_append(m, "i", static_cast<std::int32_t>(a)); },
                                  [&slot = node.actions[a]](sd_bus_message* reply, CallError) {
                                    if (auto s = readString(reply)) slot = *s;
                                  });
                     }
                   });
      if (fields.children && !node.children)
        batch.call(dest, paths[i], kAccessible, "GetChildren", noArguments(), [&node](sd_bus_message* r, CallError) {
          node.children = readRefs(r);
        });
    }
    batch.run();
  }
  for (auto& node : nodes) std::erase(node.actions, std::string());

  // The labels' names: from what the caller knows, else asked (a label of
  // another application is left out).
  std::vector<std::size_t> ask;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!labels[i] || labels[i]->name != dest) continue;
    if (auto name = knownName ? knownName(labels[i]->path) : std::nullopt) {
      if (!name->empty()) nodes[i].labelledBy = *name;
    } else {
      ask.push_back(i);
    }
  }
  if (!ask.empty()) {
    Batch batch(connection, app.timeout(), &app.responsiveness());
    for (std::size_t i : ask)
      batch.call(dest, labels[i]->path, kProperties, "Get", property(kAccessible, "Name"),
                 [&node = nodes[i]](sd_bus_message* r, CallError) {
                   const char* text = nullptr;
                   if (readVariant(r, "s", &text) && text != nullptr && *text != '\0') node.labelledBy = text;
                 });
    batch.run();
  }
}

// One entry of the application's cache of objects.
struct Item {
  std::string path, parent;
  std::int32_t index = -1, childCount = -1;
  Node node;
};

// Every object the application's bridge keeps, in one call; empty when it
// offers no cache.
std::vector<Item> cachedItems(Application& app, Connection& connection) {
  std::vector<Item> items;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", noArguments(),
             [&items](sd_bus_message* r, CallError) {
               if (r == nullptr || sd_bus_message_enter_container(r, 'a', "((so)(so)(so)iiassusau)") < 0) return;
               while (sd_bus_message_enter_container(r, 'r', "(so)(so)(so)iiassusau") > 0) {
                 Item item;
                 const char *name = nullptr, *path = nullptr, *appName = nullptr, *appPath = nullptr;
                 const char *parentName = nullptr, *parentPath = nullptr, *text = nullptr, *description = nullptr;
                 sd_bus_message_read(r, "(so)(so)(so)ii", &name, &path, &appName, &appPath, &parentName, &parentPath,
                                     &item.index, &item.childCount);
                 item.path = path != nullptr ? path : "";
                 item.parent = parentPath != nullptr ? parentPath : "";
                 item.node.interfaces = readStrings(r);
                 sd_bus_message_read(r, "sus", &text, &item.node.role, &description);
                 item.node.name = text != nullptr ? text : "";
                 item.node.description = description != nullptr ? description : "";
                 item.node.states = readStates(r);
                 item.node.status = Node::Status::Read;
                 sd_bus_message_exit_container(r);
                 items.push_back(std::move(item));
               }
             });
  batch.run();
  return items;
}

}  // namespace

std::vector<Node> readNodes(Application& app, const std::vector<std::string>& paths, const NodeFields& fields) {
  std::vector<Node> nodes(paths.size());
  if (paths.empty()) return nodes;
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  complete(app, connection, paths, nodes, std::vector<bool>(paths.size(), false), fields, nullptr);
  return nodes;
}

std::unordered_map<std::string, Node> readSubtree(Application& app, const std::string& rootPath, std::size_t cap) {
  std::unordered_map<std::string, Node> out;
  // Asked before the connection is held: it may ask the application.
  const bool marksOpenMenusShowing = toolkitTraits(app).marksOpenMenusShowing;
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());

  // What the bridge's cache tells: each object's basics and place.
  std::unordered_map<std::string, Item> items;
  std::unordered_map<std::string, std::vector<std::pair<std::int32_t, std::string>>> placed;  // parent → (index, child)
  for (auto& item : cachedItems(app, connection)) {
    if (item.index >= 0) placed[item.parent].emplace_back(item.index, item.path);
    items.emplace(item.path, std::move(item));
  }

  // Every object the cache places under the root (by its parent, whatever
  // its index) is read in one go. Where the cache does not list an object's
  // children completely and in order, they are asked for; objects it does not
  // know (cells of tree views, say) are read in the next go.
  std::unordered_map<std::string, std::vector<std::string>> underParent;
  for (const auto& [path, item] : items) underParent[item.parent].push_back(path);
  auto cachedChildren = [&](const std::string& path) -> std::optional<std::vector<ObjectRef>> {
    auto it = items.find(path);
    if (it == items.end()) return std::nullopt;
    auto kids = placed.find(path);
    std::size_t count = kids == placed.end() ? 0 : kids->second.size();
    if (it->second.childCount < 0 || static_cast<std::size_t>(it->second.childCount) != count) return std::nullopt;
    std::vector<ObjectRef> children;
    if (count > 0) {
      auto sorted = kids->second;
      std::sort(sorted.begin(), sorted.end());
      for (auto& [index, child] : sorted) children.push_back({app.busName(), child});
    }
    return children;
  };
  KnownName knownName = [&items](const std::string& path) -> std::optional<std::string> {
    auto it = items.find(path);
    if (it == items.end()) return std::nullopt;
    return it->second.node.name;
  };
  NodeFields everything;
  everything.extents = false;
  std::vector<std::string> pending{rootPath};
  std::unordered_set<std::string> taken;
  while (!pending.empty() && out.size() < cap) {
    std::vector<std::string> paths;
    std::vector<Node> nodes;
    std::vector<bool> known;
    for (std::size_t q = 0; q < pending.size() && out.size() + paths.size() < cap; ++q) {
      const std::string path = pending[q];
      if (!taken.insert(path).second) continue;
      paths.push_back(path);
      Node node;
      auto it = items.find(path);
      if (it != items.end()) node = it->second.node;
      node.children = cachedChildren(path);
      if (auto under = underParent.find(path); under != underParent.end())
        for (const auto& child : under->second) pending.push_back(child);
      known.push_back(it != items.end());
      nodes.push_back(std::move(node));
    }
    complete(app, connection, paths, nodes, known, everything, knownName);
    std::vector<std::string> next;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // What a closed menu holds is not read: it is left out anyway.
      if (nodes[i].children && !nodes[i].closedMenuPart(marksOpenMenusShowing))
        for (const auto& child : *nodes[i].children)
          if (child.name == app.busName() && taken.count(child.path) == 0) next.push_back(child.path);
      out.emplace(paths[i], std::move(nodes[i]));
    }
    pending = std::move(next);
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
  constexpr int kWithinWindow = 1, kEditsText = 2, kMarksOpenMenus = 4;
  if (int known = app.traits.load(); known >= 0)
    return {(known & kWithinWindow) != 0, (known & kEditsText) != 0, (known & kMarksOpenMenus) != 0};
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
  // An application that did not answer is asked again next time.
  if (!toolkit.empty())
    app.traits.store((traits.placesWithinWindow ? kWithinWindow : 0) | (traits.editsText ? kEditsText : 0) |
                     (traits.marksOpenMenusShowing ? kMarksOpenMenus : 0));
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
