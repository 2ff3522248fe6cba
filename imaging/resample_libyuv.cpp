#include <libyuv/scale_argb.h>

#include "imaging/resample.h"

namespace deskhand {

bool resamplePixels(const std::uint8_t* pixels, std::int64_t stride, std::int64_t w, std::int64_t h, std::uint8_t* out,
                    std::int64_t toW, std::int64_t toH, Resampling how) {
  const libyuv::FilterMode filter = how == Resampling::HalfBox ? libyuv::kFilterBox : libyuv::kFilterBilinear;
  return libyuv::ARGBScale(pixels, static_cast<int>(stride), static_cast<int>(w), static_cast<int>(h), out,
                           static_cast<int>(toW * 4), static_cast<int>(toW), static_cast<int>(toH), filter) == 0;
}

// libyuv places a clipped band by the whole step's fixed-point positions, so
// the band's pixels are the whole step's.
bool resampleRows(const std::uint8_t* pixels, std::int64_t stride, std::int64_t w, std::int64_t h, std::uint8_t* out,
                  std::int64_t toW, std::int64_t toH, std::int64_t fromRow, std::int64_t toRow) {
  if (toW > w || toH > h || fromRow < 0 || toRow > toH || fromRow >= toRow) return false;
  return libyuv::ARGBScaleClip(pixels, static_cast<int>(stride), static_cast<int>(w), static_cast<int>(h), out,
                               static_cast<int>(toW * 4), static_cast<int>(toW), static_cast<int>(toH), 0,
                               static_cast<int>(fromRow), static_cast<int>(toW), static_cast<int>(toRow - fromRow),
                               libyuv::kFilterBilinear) == 0;
}

}  // namespace deskhand
