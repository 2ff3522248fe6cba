#include "axtree/layout_labels.h"

#include <cmath>
#include <limits>
#include <optional>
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

bool isField(const json& node) {
  static const char* kFields[] = {"textfield", "textarea", "popupbutton", "combobox", "incrementor", "slider"};
  const std::string role = node.value("role", std::string());
  for (const char* r : kFields)
    if (role == r) return !node.contains("name");
  return false;
}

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
    return 10000 + (field.y - label.bottom());
  return std::nullopt;
}

}  // namespace

void nameFieldsByLayout(json& nodes) {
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
  struct Claim {
    std::size_t field;
    double distance;
  };
  std::vector<std::optional<Claim>> claims(n);  // by label: the nearest field placed for it
  for (std::size_t f = 0; f < n; ++f) {
    if (!isField(nodes[f])) continue;
    auto field = boxOf(nodes[f]);
    if (!field) continue;
    std::optional<std::size_t> best;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t l = 0; l < n; ++l) {
      if (parent[l] != parent[f] || nodes[l].value("role", std::string()) != "statictext" || !nodes[l].contains("name"))
        continue;
      auto label = boxOf(nodes[l]);
      if (!label) continue;
      auto d = labelDistance(*label, *field);
      if (d && *d < bestDistance) {
        best = l;
        bestDistance = *d;
      }
    }
    if (best && (!claims[*best] || claims[*best]->distance > bestDistance)) claims[*best] = Claim{f, bestDistance};
  }
  for (std::size_t l = 0; l < n; ++l)
    if (claims[l]) nodes[claims[l]->field]["name"] = nodes[l]["name"];
}

}  // namespace deskhand
