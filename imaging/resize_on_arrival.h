#pragma once
// `resized` while a picture's rows are still arriving (down a pipe, from a
// compositor that writes them in order): the rows in so far are scaled while
// the rest is on its way, so that little is left once the last row is in.
// Only a resize that `resized` does in one step (shrinking by less than 2
// each way) is done in bands, where the platform's scaler can; any other is
// done whole at the end. Either way the result is `resized`'s, pixel for
// pixel.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/screen_capture.h"

namespace deskhand {

class ResizeOnArrival {
 public:
  // A picture w x h, its rows `stride` bytes apart, to become toW x toH.
  ResizeOnArrival(std::int64_t w, std::int64_t h, std::int64_t stride, std::int64_t toW, std::int64_t toH);

  // The first `rows` rows of the picture starting at `pixels` are in (the
  // same picture at every call, more rows each time).
  void arrived(const std::uint8_t* pixels, std::int64_t rows);
  // Every row is in: the resized picture, absent where `resized` gives none.
  std::optional<platform::Image> finish(const platform::Image& whole);

 private:
  std::int64_t w_, h_, stride_, toW_, toH_;
  std::shared_ptr<std::uint8_t[]> out_;  // null: resized whole at the end
  std::int64_t done_ = 0;                // rows of out_ written
};

}  // namespace deskhand
