#pragma once
// Where the labels of a marked picture go: each at a corner of its box that
// no earlier label covers.
#include <cstdint>
#include <vector>

#include "imaging/image_ops.h"

namespace deskhand {

struct LabelBox {
  double x, y, w, h;
  bool overlaps(const LabelBox& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// The labels placed so far in a picture, filed by the cells of a coarse grid
// they touch, so that finding what a new label would cover costs the same
// however many elements are marked. A cell keeps at most `kPerCell`
// labels; past that it counts as covered (labels there are piled up
// already, and comparing each new one with all of them would take time
// growing with their square).
class LabelPlaces {
 public:
  static constexpr std::int64_t kCell = 64;
  static constexpr std::size_t kPerCell = 32;

  LabelPlaces(std::int64_t width, std::int64_t height);

  // Where a label `w` x `h` of the box goes, placed there: at a corner of
  // its box, first just above the top left (so it hides nothing inside the
  // box), then just inside it, then at the top right, then at the bottom
  // left; the first place no label already covers (nested elements share
  // corners), else the first place. Always wholly inside the picture.
  LabelBox place(const PixelRect& box, double w, double h);

  // How many placed labels have been compared with a place so far.
  std::uint64_t comparisons() const { return comparisons_; }

 private:
  struct Cell {
    std::vector<LabelBox> labels;
    bool crowded = false;
  };
  bool free(const LabelBox& b);
  void add(const LabelBox& b);
  template <typename F>
  void visit(const LabelBox& b, F f);

  std::int64_t width_, height_, columns_, rows_;
  std::vector<Cell> cells_;
  std::uint64_t comparisons_ = 0;
};

}  // namespace deskhand
