#pragma once
// One resampling step of 4-byte pixels (the channel order does not matter),
// by the platform's image library: libyuv where it is packaged, Accelerate's
// vImage on macOS, where no package manager carries libyuv.
#include <algorithm>
#include <cstdint>

namespace deskhand {

enum class Resampling : std::uint8_t {
  HalfBox,   // exactly half each way: each pixel the average of its 2x2 block
  Smooth,    // any other ratio, below 2
};

// Writes toW x toH pixels (rows of toW * 4 bytes) into `out`; false when the
// library refused. Sizes are at least 1 and fit an int.
bool resamplePixels(const std::uint8_t* pixels, std::int64_t stride, std::int64_t w, std::int64_t h, std::uint8_t* out,
                    std::int64_t toW, std::int64_t toH, Resampling how);

// The rows [fromRow, toRow) of a Smooth step that shrinks both ways (toW <= w,
// toH <= h), the very pixels the whole step gives them, written at their
// place in `out`; they read no source row at or past
// smoothRowsRead(h, toH, toRow). False where the library cannot do part of a
// step: the whole step is then done at once.
bool resampleRows(const std::uint8_t* pixels, std::int64_t stride, std::int64_t w, std::int64_t h, std::uint8_t* out,
                  std::int64_t toW, std::int64_t toH, std::int64_t fromRow, std::int64_t toRow);

// How many source rows a shrinking Smooth step reads for its first `rows`
// rows: each takes the two source rows about its centre; two rows of margin
// cover the library's fixed-point rounding.
inline std::int64_t smoothRowsRead(std::int64_t h, std::int64_t toH, std::int64_t rows) {
  if (rows >= toH) return h;
  return std::min(h, (rows * h + toH - 1) / toH + 2);
}

}  // namespace deskhand
