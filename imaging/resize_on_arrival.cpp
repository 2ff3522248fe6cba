#include "imaging/resize_on_arrival.h"

#include <climits>
#include <new>

#include "imaging/image_ops.h"
#include "imaging/resample.h"

namespace deskhand {

ResizeOnArrival::ResizeOnArrival(std::int64_t w, std::int64_t h, std::int64_t stride, std::int64_t toW,
                                 std::int64_t toH)
    : w_(w), h_(h), stride_(stride), toW_(toW), toH_(toH) {
  constexpr std::int64_t kMax = INT_MAX / 4;
  // Where `resized` halves first, or enlarges, or the sizes are out of
  // range, the picture waits to be resized whole.
  const bool halves = w >= 2 * toW && h >= 2 && h / 2 + 1 >= toH;
  if (w < 1 || h < 1 || toW < 1 || toH < 1 || w > kMax || h > kMax || stride > INT_MAX || toW > w || toH > h ||
      halves || (toW == w && toH == h))
    return;
  out_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(toW * toH * 4)]);
}

void ResizeOnArrival::arrived(const std::uint8_t* pixels, std::int64_t rows) {
  if (!out_ || done_ == toH_) return;
  // The rows of the result whose source rows are all in.
  std::int64_t ready = done_;
  while (ready < toH_ && smoothRowsRead(h_, toH_, ready + 1) <= rows) ++ready;
  if (ready == done_) return;
  if (!resampleRows(pixels, stride_, w_, h_, out_.get(), toW_, toH_, done_, ready)) {
    out_.reset();  // the library cannot: the whole picture at the end
    return;
  }
  done_ = ready;
}

std::optional<platform::Image> ResizeOnArrival::finish(const platform::Image& whole) {
  if (out_) arrived(whole.pixels.get(), h_);
  if (!out_ || done_ != toH_) return resized(whole, toW_, toH_);
  platform::Image image;
  image.width = toW_;
  image.height = toH_;
  image.bytesPerRow = toW_ * 4;
  image.pixels = std::shared_ptr<const std::uint8_t>(out_, out_.get());
  return image;
}

}  // namespace deskhand
