#include "platform/gnome/frame_layout.h"

#include <gtest/gtest.h>
#include <spa/param/video/raw.h>

#include <cmath>
#include <limits>
#include <vector>

namespace deskhand::gnome {
namespace {

TEST(FrameLayout, OnlyFourByteFormatsWithBlueOrRedFirstAreTaken) {
  const struct {
    std::uint32_t format;
    std::optional<PixelOrder> order;
  } cases[] = {
      {SPA_VIDEO_FORMAT_BGRx, PixelOrder::Bgr}, {SPA_VIDEO_FORMAT_BGRA, PixelOrder::Bgr},
      {SPA_VIDEO_FORMAT_RGBx, PixelOrder::Rgb}, {SPA_VIDEO_FORMAT_RGBA, PixelOrder::Rgb},
      {SPA_VIDEO_FORMAT_xRGB, std::nullopt},    {SPA_VIDEO_FORMAT_ARGB, std::nullopt},
      {SPA_VIDEO_FORMAT_RGB, std::nullopt},     {SPA_VIDEO_FORMAT_NV12, std::nullopt},
      {SPA_VIDEO_FORMAT_UNKNOWN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(orderOf(c.format), c.order) << c.format;
}

TEST(FrameLayout, AFrameIsReadOnlyWhenItsBytesAreThere) {
  const struct {
    FrameLayout layout;
    std::size_t size;
    bool valid;
  } cases[] = {
      {{1920, 1080, 7680}, 7680u * 1080, true},
      {{1920, 1080, 7680}, 7680u * 1080 - 1, false},
      // The last row needs no padding after its pixels.
      {{10, 2, 64}, 64 + 40, true},
      {{10, 2, 64}, 64 + 39, false},
      {{10, 2, 39}, 1000, false},  // rows shorter than the width
      {{0, 1080, 7680}, 1u << 30, false},
      {{1920, 0, 7680}, 1u << 30, false},
      {{-1, 10, 40}, 1u << 30, false},
      {{40000, 10, 160000}, std::numeric_limits<std::size_t>::max(), false},
      {{10, 10, std::numeric_limits<std::int64_t>::max()}, std::numeric_limits<std::size_t>::max(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!invalidFrame(c.layout, c.size), c.valid)
        << c.layout.width << "x" << c.layout.height << " stride " << c.layout.stride << " in " << c.size;
}

TEST(FrameLayout, ARegionIsTheFramesPixelsUnderItCutToTheFrame) {
  const platform::Rect output{0, 0, 1920, 1080};
  auto whole = pixelsOf(output, nullptr, 1920, 1080);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 1920);
  const struct {
    platform::Rect region;
    std::int64_t width, height;  // the frame's
    std::optional<PixelRect> want;
  } cases[] = {
      {{100, 200, 300, 50}, 1920, 1080, PixelRect{100, 200, 300, 50}},
      // An output at twice its points: the frame has its pixels.
      {{100, 200, 300, 50}, 3840, 2160, PixelRect{200, 400, 600, 100}},
      // Fractions widen to whole pixels.
      {{10.5, 20.25, 5.2, 5}, 1920, 1080, PixelRect{10, 20, 6, 6}},
      {{1800, 1000, 300, 300}, 1920, 1080, PixelRect{1800, 1000, 120, 80}},
      {{-50, -50, 100, 100}, 1920, 1080, PixelRect{0, 0, 50, 50}},
      {{2000, 0, 10, 10}, 1920, 1080, std::nullopt},
      {{100, 100, 0, 10}, 1920, 1080, std::nullopt},
      {{std::nan(""), 0, 10, 10}, 1920, 1080, std::nullopt},
      {{0, 0, std::numeric_limits<double>::infinity(), 10}, 1920, 1080, std::nullopt},
      {{0, 0, 10, 10}, 0, 1080, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = pixelsOf(output, &c.region, c.width, c.height);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.region.x << "," << c.region.y;
    if (!got) continue;
    EXPECT_EQ(got->x, c.want->x);
    EXPECT_EQ(got->y, c.want->y);
    EXPECT_EQ(got->width, c.want->width);
    EXPECT_EQ(got->height, c.want->height);
  }
}

// A 3x2 frame with rows padded to 16 bytes; pixel (x, y) is x*16+y*4+channel.
std::vector<std::uint8_t> paddedFrame() {
  std::vector<std::uint8_t> bytes(16 * 2, 0xee);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) bytes[y * 16 + x * 4 + c] = static_cast<std::uint8_t>(x * 16 + y * 4 + c);
  return bytes;
}

TEST(FrameLayout, AnAreaIsCopiedInBlueGreenRedOrderWithoutTheRowsPadding) {
  const auto frame = paddedFrame();
  for (PixelOrder order : {PixelOrder::Bgr, PixelOrder::Rgb}) {
    PictureMemory memory;
    auto got = copyArea(frame.data(), {3, 2, 16, order}, {1, 0, 2, 2}, memory);
    ASSERT_TRUE(got.value) << got.error.value_or("");
    const platform::Image& image = *got.value;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bytesPerRow, 8);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const std::uint8_t* p = image.pixels.get() + y * 8 + x * 4;
        const int first = (x + 1) * 16 + y * 4;
        const bool bgr = order == PixelOrder::Bgr;
        const int blue = bgr ? first : first + 2, red = bgr ? first + 2 : first;
        EXPECT_EQ(p[0], blue);
        EXPECT_EQ(p[1], first + 1);
        EXPECT_EQ(p[2], red);
      }
  }
  PictureMemory memory;
  EXPECT_FALSE(copyArea(frame.data(), {3, 2, 16, PixelOrder::Bgr}, {2, 0, 2, 1}, memory).value);
  EXPECT_FALSE(copyArea(frame.data(), {3, 2, 16, PixelOrder::Bgr}, {0, -1, 1, 1}, memory).value);
}

TEST(FrameLayout, PictureMemoryIsReusedOnlyOnceNoPictureHoldsIt) {
  const auto frame = paddedFrame();
  const FrameLayout layout{3, 2, 16, PixelOrder::Bgr};
  PictureMemory memory;
  auto first = copyArea(frame.data(), layout, {0, 0, 3, 2}, memory);
  ASSERT_TRUE(first.value);
  const std::uint8_t* firstPixels = first.value->pixels.get();
  // Held: the next picture gets memory of its own, and the first stays as it was.
  auto second = copyArea(frame.data(), layout, {1, 1, 1, 1}, memory);
  ASSERT_TRUE(second.value);
  EXPECT_NE(second.value->pixels.get(), firstPixels);
  EXPECT_EQ(first.value->pixels.get()[0], 0);
  // Let go: reused.
  const std::uint8_t* secondPixels = second.value->pixels.get();
  second = {};
  auto third = copyArea(frame.data(), layout, {0, 0, 1, 1}, memory);
  ASSERT_TRUE(third.value);
  EXPECT_EQ(third.value->pixels.get(), secondPixels);
}

}  // namespace
}  // namespace deskhand::gnome
