#include "imaging/marks.h"

#include "imaging/label_places.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

// Fontconfig, which cairo asks for the labels' font, keeps a few hundred
// bytes it never frees from its first use to the process's end (the same
// whatever the number of pictures marked). Under LeakSanitizer (the test
// builds) that is not reported; elsewhere this function is never called.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace deskhand {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Drawing = std::unique_ptr<cairo_t, ContextDeleter>;

struct Colour {
  double r, g, b;
};

// Saturated hues that stay apart from one another and from the greys and
// pale tones of most windows; neighbours in the list differ most.
constexpr std::array<Colour, 8> kPalette{{{0.90, 0.10, 0.10},
                                          {0.00, 0.45, 0.95},
                                          {0.00, 0.65, 0.20},
                                          {0.85, 0.35, 0.00},
                                          {0.60, 0.10, 0.75},
                                          {0.00, 0.60, 0.65},
                                          {0.80, 0.00, 0.45},
                                          {0.45, 0.45, 0.00}}};

constexpr double kLine = 2;       // outline width in pixels
constexpr double kFontSize = 11;  // label text height in pixels
constexpr double kPad = 2;        // around the label's text

}  // namespace

std::optional<platform::Image> withMarks(const platform::Image& image, const std::vector<Mark>& marks) {
  if (!image.pixels || image.width < 1 || image.height < 1 || image.width > INT_MAX / 4 || image.height > INT_MAX ||
      image.bytesPerRow < image.width * 4)
    return std::nullopt;
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  // Cairo's 24-bit format is a 32-bit word 0x00RRGGBB a pixel, which in a
  // little-endian machine's memory is the capture's B, G, R, X.
  static_assert(std::endian::native == std::endian::little, "pixels are B, G, R, X in memory");
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride < width * 4) return std::nullopt;
  const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  std::shared_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bytes]);
  if (!buffer) return std::nullopt;
  for (int row = 0; row < height; ++row)
    std::memcpy(buffer.get() + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                image.pixels.get() + static_cast<std::int64_t>(row) * image.bytesPerRow, static_cast<std::size_t>(width) * 4);

  {
    Surface surface(cairo_image_surface_create_for_data(buffer.get(), CAIRO_FORMAT_RGB24, width, height, stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    Drawing cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr.get(), kFontSize);
    cairo_font_extents_t font;
    cairo_font_extents(cr.get(), &font);
    const double textHeight = std::max(font.ascent + font.descent, kFontSize);

    // Outlines first, then every label over them, so no outline crosses a label.
    // Boxes are cut to a margin around the picture: cairo draws in fixed point
    // and a box of billions of pixels would overflow it.
    const double margin = kLine * 2;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const PixelRect& b = marks[i].box;
      if (b.width <= 0 || b.height <= 0) continue;
      const double x0 = std::clamp(static_cast<double>(b.x), -margin, width + margin);
      const double y0 = std::clamp(static_cast<double>(b.y), -margin, height + margin);
      const double x1 = std::clamp(static_cast<double>(b.x) + static_cast<double>(b.width), -margin, width + margin);
      const double y1 = std::clamp(static_cast<double>(b.y) + static_cast<double>(b.height), -margin, height + margin);
      const Colour& c = kPalette[i % kPalette.size()];
      cairo_set_source_rgb(cr.get(), c.r, c.g, c.b);
      cairo_set_line_width(cr.get(), kLine);
      // Inside the box's edge, so that the outline covers its border pixels.
      cairo_rectangle(cr.get(), x0 + kLine / 2, y0 + kLine / 2, std::max(0.0, x1 - x0 - kLine), std::max(0.0, y1 - y0 - kLine));
      cairo_stroke(cr.get());
    }
    LabelPlaces places(width, height);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const Mark& m = marks[i];
      if (m.box.width <= 0 || m.box.height <= 0 || m.label.empty()) continue;
      cairo_text_extents_t text;
      cairo_text_extents(cr.get(), m.label.c_str(), &text);
      const LabelBox label = places.place(m.box, text.x_advance + 2 * kPad, textHeight + 2 * kPad);
      const Colour& c = kPalette[i % kPalette.size()];
      cairo_set_source_rgb(cr.get(), c.r, c.g, c.b);
      cairo_rectangle(cr.get(), label.x, label.y, label.w, label.h);
      cairo_fill(cr.get());
      cairo_set_source_rgb(cr.get(), 1, 1, 1);
      cairo_move_to(cr.get(), label.x + kPad, label.y + kPad + font.ascent);
      cairo_show_text(cr.get(), m.label.c_str());
    }
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  }

  platform::Image out;
  out.width = image.width;
  out.height = image.height;
  out.bytesPerRow = stride;
  out.pixels = std::shared_ptr<const std::uint8_t>(buffer, buffer.get());
  return out;
}

}  // namespace deskhand
