#include "axtree/layout_labels.h"

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vocabulary/json_params.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

struct Box {
  double x, y, w, h;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  double middle() const { return y + h / 2; }
};

std::optional<Box> boxOf(const json& node) {
  const json* frame = readObject(node, "frame");
  auto r = frame != nullptr ? readRect(*frame) : std::nullopt;
  if (!r || !(r->width > 0 && r->height > 0)) return std::nullopt;
  return Box{r->x, r->y, r->width, r->height};
}

bool isFieldRole(const std::string& role) {
  static const char* kFields[] = {"textfield", "textarea", "popupbutton", "combobox", "incrementor", "slider"};
  for (const char* r : kFields)
    if (role == r) return true;
  return false;
}

bool isChoice(const std::string& role) { return role == "popupbutton" || role == "combobox"; }

// Whether a text ends as a label that a field follows does: with a colon.
bool leadsIn(const json& text) {
  if (!text.is_string()) return false;
  std::string t = text.get<std::string>();
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t.ends_with(":") || t.ends_with("\xEF\xBC\x9A");  // or a full-width colon
}

bool isGroup(const std::string& role) { return role == "group" || role == "checkbox"; }

bool isField(const json& node) { return isFieldRole(node.value("role", std::string())) && !node.contains("name"); }

// Distances of labels above a field start here: any label on its row is nearer.
constexpr double kAbove = 10000;

// How far a label lies from the field it may label; none when it is not
// placed as a label of it. A label on the field's row, ending left of it,
// is nearer than any label above it.
std::optional<double> labelDistance(const Box& label, const Box& field) {
  constexpr double kSlack = 2;
  const double rowTolerance = std::max(4.0, field.h / 2);
  if (label.right() <= field.x + kSlack && std::abs(label.middle() - field.middle()) <= rowTolerance &&
      field.x - label.right() <= 250)
    return field.x - label.right();
  const bool overlapsAcross = label.x < field.right() && label.right() > field.x - kSlack;
  if (label.bottom() <= field.y + kSlack && field.y - label.bottom() <= std::max(24.0, field.h) && overlapsAcross)
    return kAbove + (field.y - label.bottom());
  return std::nullopt;
}

}  // namespace

void nameFieldsByLayout(WalkResult& walk) {
  json& nodes = walk.nodes;
  if (!nodes.is_array()) return;
  const std::size_t n = nodes.size();
  // Each node's parent in the flat list: the nearest node before it one level up.
  std::vector<std::ptrdiff_t> parent(n, -1);
  std::vector<std::ptrdiff_t> lastAt;  // by depth, the latest node at that depth
  for (std::size_t i = 0; i < n; ++i) {
    const auto depth = static_cast<std::size_t>(nodes[i].value("depth", 0));
    if (depth > 0 && depth - 1 < lastAt.size()) parent[i] = lastAt[depth - 1];
    if (lastAt.size() <= depth) lastAt.resize(depth + 1, -1);
    lastAt[depth] = static_cast<std::ptrdiff_t>(i);
  }
  auto holds = [&nodes, n](std::size_t i) {
    return i + 1 < n && nodes[i + 1].value("depth", 0) > nodes[i].value("depth", 0);
  };
  // Borrowed names give way; a group's title stays the name of a field no
  // label is found for.
  std::vector<std::optional<std::string>> groupTitle(n), named(n);
  for (std::size_t i = 0; i < n; ++i)
    if (nodes[i].contains("name") && nodes[i]["name"].is_string()) named[i] = nodes[i]["name"].get<std::string>();
  for (std::size_t i = 0; i < n; ++i) {
    json& node = nodes[i];
    const std::string role = node.value("role", std::string());
    const std::optional<std::string> group = parent[i] >= 0 ? named[parent[i]] : std::nullopt;
    // A group box inside another, named after the outer one (Qt names a
    // widget that no label names after the group box around it): its own
    // title is the name Qt gave the same way to the groups inside it, when
    // they all have that one; else it has none.
    if (holds(i) && group && named[i] == group && isGroup(role) && isGroup(nodes[parent[i]].value("role", std::string()))) {
      node.erase("name");
      std::optional<std::string> title;
      bool agreed = true;
      const auto depth = node.value("depth", 0);
      for (std::size_t j = i + 1; j < n && nodes[j].value("depth", 0) > depth; ++j) {
        if (nodes[j].value("depth", 0) != depth + 1 || nodes[j].value("role", std::string()) != "group" || !named[j])
          continue;
        if (title && title != named[j]) agreed = false;
        title = named[j];
      }
      if (title && agreed && title != group) node["name"] = *title;
      continue;
    }
    if (!isFieldRole(role)) continue;
    std::optional<std::string> label = i < walk.labels.size() ? walk.labels[i] : std::nullopt;
    // The group labels it, as Qt says of every field in one.
    const bool labelledByGroup = label && label == group;
    if (labelledByGroup) label.reset();
    if (isChoice(role) && node.contains("name") && i < walk.valueIsName.size() && walk.valueIsName[i]) {
      node["value"] = node["name"];
      node.erase("name");
      if (labelledByGroup) groupTitle[i] = group;
    } else if (group && node.contains("name") && node["name"] == *group) {
      groupTitle[i] = group;
      node.erase("name");
    } else {
      continue;
    }
    if (label) node["name"] = *label;
  }
  struct Claim {
    std::size_t field;
    double distance;
  };
  // A label the application links to one field (by relation) is that
  // field's: it names no other by its place. Labels are told by their text,
  // among the field's siblings.
  std::set<std::pair<std::ptrdiff_t, std::string>> linked;
  for (std::size_t i = 0; i < n && i < walk.labels.size(); ++i)
    if (walk.labels[i] && isFieldRole(nodes[i].value("role", std::string()))) linked.emplace(parent[i], *walk.labels[i]);
  // Where a field's label may stand: among its siblings, or, for a field
  // alone in a group that wraps it (a password field with its buttons, Qt
  // and GTK widgets built of several), among the group's.
  auto onlyField = [&](std::ptrdiff_t group, std::size_t field) {
    const auto depth = nodes[group].value("depth", 0);
    for (std::size_t j = static_cast<std::size_t>(group) + 1; j < n && nodes[j].value("depth", 0) > depth; ++j)
      if (j != field && isFieldRole(nodes[j].value("role", std::string()))) return false;
    return true;
  };
  constexpr std::ptrdiff_t kNoWrapper = -2;  // -1 is the top of the list
  auto wrapper = [&](std::size_t f) -> std::ptrdiff_t {
    const std::ptrdiff_t p = parent[f];
    if (p < 0 || nodes[p].value("role", std::string()) != "group" || !onlyField(p, f)) return kNoWrapper;
    return parent[p];
  };
  std::vector<std::optional<Claim>> claims(n);  // by label: the nearest field placed for it
  for (std::size_t f = 0; f < n; ++f) {
    // A check box or toggle without a text of its own (a switch, the face of
    // a combo box drawn as a toggle button) is labelled by the text on its
    // row, as a field is.
    const bool bare = !isField(nodes[f]) && nodes[f].value("role", std::string()) == "checkbox" &&
                      !nodes[f].contains("name") && !holds(f);
    if (!isField(nodes[f]) && !bare) continue;
    auto field = boxOf(nodes[f]);
    if (!field) continue;
    std::optional<std::size_t> best;
    double bestDistance = std::numeric_limits<double>::max();
    const std::ptrdiff_t outer = wrapper(f);
    for (std::size_t l = 0; l < n; ++l) {
      if ((parent[l] != parent[f] && (outer == kNoWrapper || parent[l] != outer)) || !nodes[l].contains("name")) continue;
      // A check box that enables the field after it on its row, its text
      // leading into it ("Delete backups older than: [7]"), labels it too,
      // though never from above.
      const std::string role = nodes[l].value("role", std::string());
      const bool box = (role == "checkbox" || role == "radiobutton") && !holds(l) && leadsIn(nodes[l]["name"]);
      if (role != "statictext" && (!box || bare)) continue;
      if (role == "statictext" && nodes[l]["name"].is_string() &&
          linked.count({parent[l], nodes[l]["name"].get<std::string>()}) != 0)
        continue;
      auto label = boxOf(nodes[l]);
      if (!label) continue;
      auto d = labelDistance(*label, *field);
      if (d && (box || bare) && *d >= kAbove) continue;
      if (d && *d < bestDistance) {
        best = l;
        bestDistance = *d;
      }
    }
    if (best && (!claims[*best] || claims[*best]->distance > bestDistance)) claims[*best] = Claim{f, bestDistance};
  }
  for (std::size_t l = 0; l < n; ++l)
    if (claims[l]) nodes[claims[l]->field]["name"] = nodes[l]["name"];
  // A check box or toggle without a text, alone in a named group that is
  // drawn as it is (LibreOffice's sidebar tabs, toolbars' toggles): the
  // group's name is the one it is known by.
  for (std::size_t f = 0; f < n; ++f) {
    const std::ptrdiff_t p = parent[f];
    if (p < 0 || nodes[f].contains("name") || holds(f) || nodes[f].value("role", std::string()) != "checkbox" ||
        nodes[p].value("role", std::string()) != "group" || !named[p])
      continue;
    const auto depth = nodes[p].value("depth", 0);
    std::size_t children = 0;
    for (std::size_t j = static_cast<std::size_t>(p) + 1; j < n && nodes[j].value("depth", 0) > depth; ++j) ++children;
    auto box = boxOf(nodes[f]), group = boxOf(nodes[p]);
    if (children == 1 && box && group && std::abs(box->x - group->x) <= 2 && std::abs(box->y - group->y) <= 2 &&
        std::abs(box->w - group->w) <= 4 && std::abs(box->h - group->h) <= 4)
      nodes[f]["name"] = *named[p];
  }
  for (std::size_t i = 0; i < n; ++i)
    if (groupTitle[i] && !nodes[i].contains("name")) nodes[i]["name"] = *groupTitle[i];
}

}  // namespace deskhand
