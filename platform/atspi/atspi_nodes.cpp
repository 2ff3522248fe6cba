#include "platform/atspi/atspi_nodes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

namespace deskhand::atspi {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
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

// A variant property's value.
template <typename T>
bool readVariant(sd_bus_message* m, const char* type, T* out) {
  if (m == nullptr || sd_bus_message_enter_container(m, 'v', type) < 0) return false;
  bool ok = sd_bus_message_read_basic(m, type[0], out) > 0;
  sd_bus_message_exit_container(m);
  return ok;
}

void readAccessibleProperties(sd_bus_message* m, Node& node) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    std::string* target = nullptr;
    if (std::strcmp(key, "Name") == 0) target = &node.name;
    if (std::strcmp(key, "Description") == 0) target = &node.description;
    if (std::strcmp(key, "HelpText") == 0) target = &node.helpText;
    const char* text = nullptr;
    if (target != nullptr && readVariant(m, "s", &text)) {
      *target = text != nullptr ? text : "";
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
}

Batch::Appender noArguments() { return nullptr; }

}  // namespace

bool Node::implements(const std::string& interface) const {
  return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

std::vector<Node> readNodes(Application& app, const std::vector<std::string>& paths, const NodeFields& fields) {
  std::vector<Node> nodes(paths.size());
  if (paths.empty()) return nodes;
  const std::string& dest = app.busName();
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());

  // Round one: what every object is.
  std::vector<int> actionCounts(paths.size(), 0);
  {
    Batch batch(connection, app.timeout());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Node& node = nodes[i];
      node.status = Node::Status::Read;
      auto fail = [&node](CallError e) {
        if (node.status == Node::Status::Read) node.status = statusOf(e);
      };
      batch.call(dest, paths[i], kAccessible, "GetRole", noArguments(), [&node, fail](sd_bus_message* r, CallError e) {
        if (r == nullptr || sd_bus_message_read(r, "u", &node.role) < 0) fail(e);
      });
      batch.call(dest, paths[i], kProperties, "GetAll",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kAccessible); },
                 [&node, fail](sd_bus_message* r, CallError e) {
                   if (r == nullptr) return fail(e);
                   readAccessibleProperties(r, node);
                 });
      batch.call(dest, paths[i], kAccessible, "GetState", noArguments(), [&node](sd_bus_message* r, CallError) {
        if (r == nullptr || sd_bus_message_enter_container(r, 'a', "u") < 0) return;
        std::uint32_t word = 0;
        for (int w = 0; w < 2 && sd_bus_message_read(r, "u", &word) > 0; ++w)
          node.states |= static_cast<std::uint64_t>(word) << (32 * w);
      });
      batch.call(dest, paths[i], kAccessible, "GetInterfaces", noArguments(), [&node](sd_bus_message* r, CallError) {
        if (r == nullptr || sd_bus_message_enter_container(r, 'a', "s") < 0) return;
        const char* s = nullptr;
        while (sd_bus_message_read(r, "s", &s) > 0) node.interfaces.emplace_back(s);
      });
      if (fields.extents)
        batch.call(dest, paths[i], "org.a11y.atspi.Component", "GetExtents",
                   [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
                   [&node](sd_bus_message* r, CallError) {
                     std::int32_t x = 0, y = 0, w = 0, h = 0;
                     if (r == nullptr || sd_bus_message_read(r, "(iiii)", &x, &y, &w, &h) < 0) return;
                     // Objects never placed on screen report the smallest integer.
                     if (x == INT_MIN || y == INT_MIN) return;
                     node.extents = platform::Rect{double(x), double(y), double(w), double(h)};
                   });
      if (fields.actions)
        batch.call(dest, paths[i], kProperties, "Get",
                   [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "org.a11y.atspi.Action", "NActions"); },
                   [&count = actionCounts[i]](sd_bus_message* r, CallError) {
                     std::int32_t n = 0;
                     if (readVariant(r, "i", &n)) count = std::clamp(n, 0, 64);
                   });
      if (fields.children)
        batch.call(dest, paths[i], kAccessible, "GetChildren", noArguments(), [&node](sd_bus_message* r, CallError) {
          node.children = readRefs(r);
        });
    }
    batch.run();
  }

  // Round two: what depends on the answers (action names, values, labels).
  std::vector<std::optional<ObjectRef>> labels(paths.size());
  {
    Batch batch(connection, app.timeout());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Node& node = nodes[i];
      if (node.status != Node::Status::Read) continue;
      if (actionCounts[i] > 0) node.actions.assign(static_cast<std::size_t>(actionCounts[i]), std::string());
      for (int a = 0; a < actionCounts[i]; ++a)
        batch.call(dest, paths[i], "org.a11y.atspi.Action", "GetName",
                   [a](sd_bus_message* m) { return sd_bus_message_append(m, "i", a); },
                   [&slot = node.actions[static_cast<std::size_t>(a)]](sd_bus_message* r, CallError) {
                     if (auto s = readString(r)) slot = *s;
                   });
      if (fields.value && node.role != kPasswordText) {
        if (kTextValueRoles.count(node.role) != 0 && node.implements("org.a11y.atspi.Text")) {
          batch.call(dest, paths[i], "org.a11y.atspi.Text", "GetText",
                     [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, kTextCharacters); },
                     [&node](sd_bus_message* r, CallError) { node.text = readString(r); });
        } else if (kNumberValueRoles.count(node.role) != 0 && node.implements("org.a11y.atspi.Value")) {
          batch.call(dest, paths[i], kProperties, "Get",
                     [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "org.a11y.atspi.Value", "CurrentValue"); },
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
    }
    batch.run();
  }
  std::erase_if(nodes, [](const Node&) { return false; });
  for (auto& node : nodes) std::erase(node.actions, std::string());

  // Round three: the labels' names (a label of another application is left out).
  bool anyLabel = std::any_of(labels.begin(), labels.end(), [](const auto& l) { return l.has_value(); });
  if (anyLabel) {
    Batch batch(connection, app.timeout());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!labels[i] || labels[i]->name != dest) continue;
      batch.call(dest, labels[i]->path, kProperties, "Get",
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", kAccessible, "Name"); },
                 [&node = nodes[i]](sd_bus_message* r, CallError) {
                   const char* text = nullptr;
                   if (readVariant(r, "s", &text) && text != nullptr && *text != '\0') node.labelledBy = text;
                 });
    }
    batch.run();
  }
  return nodes;
}

Outcome invoke(Application& app, const std::string& path, const char* interface, const char* member,
               const Batch::Appender& append, const char* replySignature) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  Outcome outcome = Outcome::TimedOut;
  Batch batch(connection, app.timeout());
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

std::optional<ObjectRef> objectAtPoint(Application& app, const std::string& topPath, int x, int y) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  std::optional<ObjectRef> found;
  std::string path = topPath;
  // Each answer is the child at the point; the search goes down until none.
  for (int depth = 0; depth < 64; ++depth) {
    std::optional<ObjectRef> next;
    Batch batch(connection, app.timeout());
    batch.call(app.busName(), path, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
               [x, y](sd_bus_message* m) { return sd_bus_message_append(m, "iiu", x, y, 0u); },
               [&next](sd_bus_message* r, CallError) {
                 const char* name = nullptr;
                 const char* p = nullptr;
                 if (r != nullptr && sd_bus_message_read(r, "(so)", &name, &p) > 0) next = ObjectRef{name, p};
               });
    batch.run();
    if (!next || next->path == "/org/a11y/atspi/null" || next->path == path || next->name != app.busName()) break;
    found = next;
    path = next->path;
  }
  return found;
}

std::vector<ObjectRef> topLevels(Application& app) {
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  std::vector<ObjectRef> out;
  Batch batch(connection, app.timeout());
  batch.call(app.busName(), kRootPath, kAccessible, "GetChildren", noArguments(), [&out](sd_bus_message* r, CallError) {
    if (auto refs = readRefs(r)) out = std::move(*refs);
  });
  batch.run();
  return out;
}

}  // namespace deskhand::atspi
