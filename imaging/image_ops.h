#pragma once
// Cutting, scaling and encoding captured pictures. None of these throws; an
// absent result means the step could not be done.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

namespace deskhand {

struct PixelRect {
  std::int64_t x, y, width, height;
};

// The part of the image inside the rectangle (cut to the image's bounds),
// sharing its pixels; absent when nothing of the image is inside.
std::optional<platform::Image> cropped(const platform::Image& image, const PixelRect& rect);

// A copy `width` pixels wide with the aspect ratio kept (height rounded, halves
// away from zero, at least 1), resampled with an area-averaging filter.
std::optional<platform::Image> scaled(const platform::Image& image, std::int64_t width);

// A copy exactly width x height pixels, resampled the same way.
std::optional<platform::Image> resized(const platform::Image& image, std::int64_t width, std::int64_t height);

// The JPEG file of the image at the helper's fixed quality.
std::optional<std::vector<std::uint8_t>> jpegData(const platform::Image& image);

// Standard base64, padded, without line breaks.
std::string base64(const std::vector<std::uint8_t>& bytes);

// Rounds to the nearest integer, halves away from zero, within signed 64 bits.
std::int64_t roundedPixels(double value);

}  // namespace deskhand
