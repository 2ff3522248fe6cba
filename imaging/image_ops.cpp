#include "imaging/image_ops.h"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "imaging/resample.h"

namespace deskhand {

namespace {

// The platform's encoder takes quality 0.8 on a 0-1 scale. Both that scale
// and libjpeg's 1-100 scale pick the standard (IJG) quantisation tables scaled
// linearly, so 0.8 stands for 80; 4:2:0 chroma subsampling is what libjpeg
// itself uses below quality 90, and what JPEG encoders default to for photos
// and screens alike.
constexpr int kJpegQuality = 80;

bool fitsInt(std::int64_t v) { return v >= 1 && v <= INT_MAX / 4; }

}  // namespace

std::int64_t roundedPixels(double value) {
  // Saturates: 2^63 is exactly representable, and everything at or above it
  // (or NaN) is the largest count.
  const double r = std::round(value);
  if (!(r < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
  if (!(r > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::optional<platform::Image> cropped(const platform::Image& image, const PixelRect& rect) {
  std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
  std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
  std::int64_t x1 = std::min<std::int64_t>(rect.x + rect.width, image.width);
  std::int64_t y1 = std::min<std::int64_t>(rect.y + rect.height, image.height);
  if (x1 <= x0 || y1 <= y0 || !image.pixels) return std::nullopt;
  platform::Image out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.bytesPerRow = image.bytesPerRow;
  out.pixels = std::shared_ptr<const std::uint8_t>(image.pixels, image.pixels.get() + y0 * image.bytesPerRow + x0 * 4);
  return out;
}

namespace {

struct Owned {
  std::shared_ptr<std::uint8_t[]> buffer;
  std::int64_t width, height;
};

std::optional<Owned> resample(const std::uint8_t* pixels, std::int64_t stride, std::int64_t w, std::int64_t h,
                              std::int64_t toW, std::int64_t toH, Resampling how) {
  auto buffer = std::shared_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(toW * toH * 4)]);
  if (!buffer) return std::nullopt;
  if (!resamplePixels(pixels, stride, w, h, buffer.get(), toW, toH, how)) return std::nullopt;
  return Owned{buffer, toW, toH};
}

}  // namespace

// Shrinking a screen needs every source pixel to count, or thin strokes of
// text flicker in and out. libyuv (SIMD, and its pixel layout is the
// capture's) averages exact 2x2 blocks; its filters for other ratios sample
// too few pixels when shrinking by more than 2. So the picture is halved with
// that box average while it is at least twice the target width, and the last
// step (a ratio below 2) is bilinear. Measured in bench/ on a 2880x1800 screen
// to 1280 wide, against the exact area average: this 32.0 dB in 1.87 ms;
// libyuv's box filter in one step 21.4 dB; stb_image_resize (Mitchell filter)
// 36.2 dB but 63 ms, far too slow for a screenshot.
std::optional<platform::Image> scaled(const platform::Image& image, std::int64_t width) {
  if (width < 1 || image.width < 1 || image.height < 1 || !image.pixels) return std::nullopt;
  std::int64_t height = std::max<std::int64_t>(
      roundedPixels(static_cast<double>(image.height) * static_cast<double>(width) / static_cast<double>(image.width)), 1);
  return resized(image, width, height);
}

std::optional<platform::Image> resized(const platform::Image& image, std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || image.width < 1 || image.height < 1 || !image.pixels) return std::nullopt;
  if (!fitsInt(width) || !fitsInt(height) || !fitsInt(image.width) || !fitsInt(image.height)) return std::nullopt;
  if (static_cast<double>(width) * static_cast<double>(height) > 1e9) return std::nullopt;

  const std::uint8_t* pixels = image.pixels.get();
  std::int64_t stride = image.bytesPerRow, w = image.width, h = image.height;
  std::optional<Owned> step;
  // A halving may leave the height one row short of the target (rounding);
  // the last step then stretches by that row.
  while (w >= 2 * width && h >= 2 && h / 2 + 1 >= height) {
    step = resample(pixels, stride, w, h, w / 2, h / 2, Resampling::HalfBox);
    if (!step) return std::nullopt;
    pixels = step->buffer.get();
    w = step->width;
    h = step->height;
    stride = w * 4;
  }
  auto last = resample(pixels, stride, w, h, width, height, Resampling::Smooth);
  if (!last) return std::nullopt;
  platform::Image out;
  out.width = width;
  out.height = height;
  out.bytesPerRow = width * 4;
  out.pixels = std::shared_ptr<const std::uint8_t>(last->buffer, last->buffer.get());
  return out;
}

std::optional<std::vector<std::uint8_t>> jpegData(const platform::Image& image) {
  if (!fitsInt(image.width) || !fitsInt(image.height) || !image.pixels || image.bytesPerRow > INT_MAX)
    return std::nullopt;
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
  if (!handle) return std::nullopt;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Straight from the captured B, G, R, X layout: no conversion pass.
  int rc = tjCompress2(handle.get(), image.pixels.get(), static_cast<int>(image.width),
                       static_cast<int>(image.bytesPerRow), static_cast<int>(image.height), TJPF_BGRX, &jpeg, &size,
                       TJSAMP_420, kJpegQuality, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);
  if (rc != 0 || jpeg == nullptr) return std::nullopt;
  return std::vector<std::uint8_t>(jpeg, jpeg + size);
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace deskhand
