#include "platform/gnome/frame_layout.h"

#include <spa/param/video/raw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace deskhand::gnome {

namespace {

// Beyond any screen: a frame claiming more is refused before any arithmetic
// on its size could overflow.
constexpr std::int64_t kMaxSide = 32767;

}  // namespace

std::optional<PixelOrder> orderOf(std::uint32_t spaVideoFormat) {
  switch (spaVideoFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA: return PixelOrder::Bgr;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA: return PixelOrder::Rgb;
    default: return std::nullopt;
  }
}

std::optional<std::string> invalidFrame(const FrameLayout& layout, std::size_t size) {
  if (layout.width <= 0 || layout.height <= 0 || layout.width > kMaxSide || layout.height > kMaxSide)
    return "the screencast's frame has no usable size";
  if (layout.stride < layout.width * 4 || layout.stride > kMaxSide * 16)
    return "the screencast's frame has rows shorter than its width";
  // The last row needs only its pixels, not the padding after them.
  const auto needed = static_cast<std::size_t>(layout.stride * (layout.height - 1) + layout.width * 4);
  if (size < needed) return "the screencast's frame holds fewer bytes than its size needs";
  return std::nullopt;
}

std::optional<PixelRect> pixelsOf(const platform::Rect& output, const platform::Rect* region, std::int64_t width,
                                  std::int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (region == nullptr) return PixelRect{0, 0, width, height};
  if (!(output.width > 0) || !(output.height > 0)) return std::nullopt;
  // A region from elsewhere may be anything: NaN would slip past the cuts below.
  for (double v : {region->x, region->y, region->width, region->height})
    if (!std::isfinite(v)) return std::nullopt;
  // The frame has the output's pixels, however many points those are.
  const double sx = static_cast<double>(width) / output.width, sy = static_cast<double>(height) / output.height;
  const double left = std::max(0.0, std::floor(region->x * sx)), top = std::max(0.0, std::floor(region->y * sy));
  const double right = std::min(static_cast<double>(width), std::ceil((region->x + region->width) * sx));
  const double bottom = std::min(static_cast<double>(height), std::ceil((region->y + region->height) * sy));
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  const auto x = static_cast<std::int64_t>(left), y = static_cast<std::int64_t>(top);
  return PixelRect{x, y, static_cast<std::int64_t>(right) - x, static_cast<std::int64_t>(bottom) - y};
}

std::shared_ptr<std::uint8_t[]> PictureMemory::take(std::size_t size) {
  if (kept_ && kept_.use_count() == 1 && keptSize_ >= size) return kept_;
  kept_.reset();
  kept_ = std::shared_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
  keptSize_ = kept_ ? size : 0;
  return kept_;
}

platform::Completion<platform::Image> copyArea(const std::uint8_t* data, const FrameLayout& layout,
                                               const PixelRect& area, PictureMemory& memory) {
  if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || area.x + area.width > layout.width ||
      area.y + area.height > layout.height)
    return {std::nullopt, "the area is outside the screencast's frame"};
  const std::int64_t rowBytes = area.width * 4;
  auto pixels = memory.take(static_cast<std::size_t>(rowBytes * area.height));
  if (!pixels) return {std::nullopt, "no memory for the picture"};
  const std::uint8_t* from = data + area.y * layout.stride + area.x * 4;
  std::uint8_t* to = pixels.get();
  if (layout.order == PixelOrder::Bgr) {
    if (layout.stride == rowBytes) {
      std::memcpy(to, from, static_cast<std::size_t>(rowBytes * area.height));
    } else {
      for (std::int64_t row = 0; row < area.height; ++row)
        std::memcpy(to + row * rowBytes, from + row * layout.stride, static_cast<std::size_t>(rowBytes));
    }
  } else {
    for (std::int64_t row = 0; row < area.height; ++row) {
      const std::uint8_t* in = from + row * layout.stride;
      std::uint8_t* out = to + row * rowBytes;
      for (std::int64_t i = 0; i < rowBytes; i += 4) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        out[i + 3] = in[i + 3];
      }
    }
  }
  return {platform::Image{area.width, area.height, rowBytes, std::shared_ptr<const std::uint8_t>(pixels, pixels.get())},
          std::nullopt};
}

}  // namespace deskhand::gnome
