#include <Accelerate/Accelerate.h>

#include <cstddef>
#include <cstdint>

#include "imaging/resample.h"

namespace deskhand {

// vImage's scaler weighs every source pixel under its kernel when shrinking,
// so one call serves both kinds of step.
bool resamplePixels(const std::uint8_t* pixels, std::int64_t stride, std::int64_t w, std::int64_t h, std::uint8_t* out,
                    std::int64_t toW, std::int64_t toH, Resampling) {
  const vImage_Buffer source{const_cast<std::uint8_t*>(pixels), static_cast<vImagePixelCount>(h),
                             static_cast<vImagePixelCount>(w), static_cast<std::size_t>(stride)};
  const vImage_Buffer target{out, static_cast<vImagePixelCount>(toH), static_cast<vImagePixelCount>(toW),
                             static_cast<std::size_t>(toW * 4)};
  return vImageScale_ARGB8888(&source, &target, nullptr, kvImageEdgeExtend) == kvImageNoError;
}

// vImage scales a buffer whole.
bool resampleRows(const std::uint8_t*, std::int64_t, std::int64_t, std::int64_t, std::uint8_t*, std::int64_t,
                  std::int64_t, std::int64_t, std::int64_t) {
  return false;
}

}  // namespace deskhand
