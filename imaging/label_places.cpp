#include "imaging/label_places.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace deskhand {

LabelPlaces::LabelPlaces(std::int64_t width, std::int64_t height)
    : width_(width),
      height_(height),
      columns_(std::max<std::int64_t>(width, 0) / kCell + 1),
      rows_(std::max<std::int64_t>(height, 0) / kCell + 1),
      cells_(static_cast<std::size_t>(columns_ * rows_)) {}

template <typename F>
void LabelPlaces::visit(const LabelBox& b, F f) {
  const auto cellOf = [](double v, std::int64_t most) {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(v) / kCell, 0, most - 1);
  };
  for (std::int64_t r = cellOf(b.y, rows_); r <= cellOf(b.y + b.h, rows_); ++r)
    for (std::int64_t c = cellOf(b.x, columns_); c <= cellOf(b.x + b.w, columns_); ++c)
      f(cells_[static_cast<std::size_t>(r * columns_ + c)]);
}

bool LabelPlaces::free(const LabelBox& b) {
  bool clear = true;
  visit(b, [&](Cell& cell) {
    if (!clear) return;
    if (cell.crowded) {
      clear = false;
      return;
    }
    for (const LabelBox& o : cell.labels) {
      ++comparisons_;
      if (o.overlaps(b)) {
        clear = false;
        return;
      }
    }
  });
  return clear;
}

void LabelPlaces::add(const LabelBox& b) {
  visit(b, [&](Cell& cell) {
    if (cell.labels.size() < kPerCell) {
      cell.labels.push_back(b);
    } else {
      cell.crowded = true;
    }
  });
}

LabelBox LabelPlaces::place(const PixelRect& box, double w, double h) {
  const double left = static_cast<double>(box.x), top = static_cast<double>(box.y);
  const double right = left + static_cast<double>(box.width), bottom = top + static_cast<double>(box.height);
  const std::array<std::pair<double, double>, 6> corners{{{left, top - h},
                                                          {left, top},
                                                          {right - w, top - h},
                                                          {right - w, top},
                                                          {left, bottom - h},
                                                          {left, bottom}}};
  std::optional<LabelBox> first, chosen;
  for (std::size_t i = 0; i < corners.size() && !chosen; ++i) {
    const auto [x, y] = corners[i];
    if (i == 0 && y < 0) continue;  // no room above: inside instead
    LabelBox b{std::clamp(x, 0.0, std::max(0.0, static_cast<double>(width_) - w)),
               std::clamp(y, 0.0, std::max(0.0, static_cast<double>(height_) - h)), w, h};
    if (!first) first = b;
    if (free(b)) chosen = b;
  }
  const LabelBox out = chosen ? *chosen : *first;
  add(out);
  return out;
}

}  // namespace deskhand
