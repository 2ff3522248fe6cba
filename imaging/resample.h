#pragma once
// One resampling step of 4-byte pixels (the channel order does not matter),
// by the platform's image library: libyuv where it is packaged, Accelerate's
// vImage on macOS, where no package manager carries libyuv.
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

}  // namespace deskhand
