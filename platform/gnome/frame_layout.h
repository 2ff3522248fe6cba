#pragma once
// A screencast frame's bytes as this helper's pictures: which of the formats
// a stream negotiates it takes, where a region of the output lies in the
// frame, and the copy of that part (B, G, R, X in memory) out of a buffer
// the compositor filled. Nothing here trusts the buffer: every size, stride
// and offset is checked against the bytes there are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imaging/image_ops.h"
#include "platform/screen_capture.h"

namespace deskhand::gnome {

// The order of a pixel's first three bytes in memory; the fourth is alpha or
// padding, unused either way.
enum class PixelOrder : std::uint8_t { Bgr, Rgb };

// A SPA video format's order: BGRx, BGRA (B first) and RGBx, RGBA (R
// first); none for any other (YUV, 24-bit, alpha first).
std::optional<PixelOrder> orderOf(std::uint32_t spaVideoFormat);

struct FrameLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;  // bytes from one row's start to the next's
  PixelOrder order = PixelOrder::Bgr;
};

// Why a frame of this layout cannot be read from `size` bytes; none when it can.
std::optional<std::string> invalidFrame(const FrameLayout& layout, std::size_t size);

// The frame's pixels under a region of the output (in the output's logical
// coordinates, `output` its logical size), all of them without one; cut to
// the frame. None when nothing of the region is in the frame.
std::optional<PixelRect> pixelsOf(const platform::Rect& output, const platform::Rect* region, std::int64_t width,
                                  std::int64_t height);

// Pixel memory handed out in pictures and taken back for the next copy once
// no picture holds it: a fresh block of megabytes costs a page fault a page.
class PictureMemory {
 public:
  // At least `size` bytes no picture shares; null without memory.
  std::shared_ptr<std::uint8_t[]> take(std::size_t size);

 private:
  std::shared_ptr<std::uint8_t[]> kept_;
  std::size_t keptSize_ = 0;
};

// The area of a valid frame (`data` holds it whole, as invalidFrame
// checked) as a picture in B, G, R, X order.
platform::Completion<platform::Image> copyArea(const std::uint8_t* data, const FrameLayout& layout,
                                               const PixelRect& area, PictureMemory& memory);

}  // namespace deskhand::gnome
