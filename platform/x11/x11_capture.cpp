#include "platform/x11/x11_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "imaging/image_ops.h"
#include "platform/x11/x11_screens.h"

namespace deskhand::x11 {

// A System V shared-memory segment attached to this process and to the X
// server. The segment is marked for removal at once, so it vanishes with its
// last attachment whatever happens to this process.
class ShmSegment {
 public:
  static std::shared_ptr<ShmSegment> create(Connection& x, std::size_t bytes) {
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return nullptr;
    }
    xcb_shm_seg_t seg = xcb_generate_id(x.get());
    bool attached = x.check(xcb_shm_attach_checked(x.get(), seg, static_cast<std::uint32_t>(id), 0));
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(address);
      return nullptr;
    }
    return std::shared_ptr<ShmSegment>(new ShmSegment(x, seg, static_cast<std::uint8_t*>(address), bytes));
  }
  ~ShmSegment() {
    xcb_shm_detach(x_.get(), seg_);
    xcb_flush(x_.get());
    shmdt(data_);
  }
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  xcb_shm_seg_t seg() const { return seg_; }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  ShmSegment(Connection& x, xcb_shm_seg_t seg, std::uint8_t* data, std::size_t size)
      : x_(x), seg_(seg), data_(data), size_(size) {}
  Connection& x_;
  xcb_shm_seg_t seg_;
  std::uint8_t* data_;
  std::size_t size_;
};

namespace {

struct PixelArea {
  std::int32_t x, y, width, height;
};

std::optional<PixelArea> pixelsOf(const platform::Rect& r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
    return std::nullopt;
  double x0 = std::floor(r.x), y0 = std::floor(r.y);
  double x1 = std::ceil(r.x + r.width), y1 = std::ceil(r.y + r.height);
  if (x1 <= x0 || y1 <= y0 || x0 < -32768 || y0 < -32768 || x1 > 65535 || y1 > 65535) return std::nullopt;
  return PixelArea{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                   static_cast<std::int32_t>(y1 - y0)};
}

std::optional<platform::Rect> intersect(const platform::Rect& a, const platform::Rect& b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return platform::Rect{x0, y0, x1 - x0, y1 - y0};
}

struct Canvas {
  std::shared_ptr<std::uint8_t[]> pixels;
  std::int64_t width, height;

  static Canvas blank(std::int64_t w, std::int64_t h) {
    Canvas c{std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(w * h * 4)]()), w, h};
    return c;
  }
  // Copies an image in with its top-left corner at (x, y), clipped to the canvas.
  void paint(const platform::Image& image, std::int64_t x, std::int64_t y) {
    std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    std::int64_t x1 = std::min(x + image.width, width), y1 = std::min(y + image.height, height);
    if (x1 <= x0 || y1 <= y0) return;
    for (std::int64_t row = y0; row < y1; ++row) {
      const std::uint8_t* from = image.pixels.get() + (row - y) * image.bytesPerRow + (x0 - x) * 4;
      std::memcpy(pixels.get() + (row * width + x0) * 4, from, static_cast<std::size_t>((x1 - x0) * 4));
    }
  }
  // Lays an image whose fourth byte is its alpha, premultiplied (a window of
  // depth 32: a composited pop-up's shadow), over what is there.
  void blend(const platform::Image& image, std::int64_t x, std::int64_t y) {
    std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    std::int64_t x1 = std::min(x + image.width, width), y1 = std::min(y + image.height, height);
    for (std::int64_t row = y0; row < y1; ++row) {
      const std::uint8_t* from = image.pixels.get() + (row - y) * image.bytesPerRow + (x0 - x) * 4;
      std::uint8_t* to = pixels.get() + (row * width + x0) * 4;
      for (std::int64_t col = x0; col < x1; ++col, from += 4, to += 4) {
        const unsigned keep = 255u - from[3];
        for (int c = 0; c < 3; ++c)
          to[c] = static_cast<std::uint8_t>(std::min(255u, from[c] + (to[c] * keep + 127u) / 255u));
      }
    }
  }
  void clear(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    std::int64_t x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    for (std::int64_t row = y0; row < y1; ++row)
      std::memset(pixels.get() + (row * width + x0) * 4, 0, static_cast<std::size_t>(std::max<std::int64_t>(x1 - x0, 0) * 4));
  }
  platform::Image image() const {
    return platform::Image{width, height, width * 4, std::shared_ptr<const std::uint8_t>(pixels, pixels.get())};
  }
};

// The window's ancestor that is a child of the root (its window manager
// frame, or itself without one); 0 when it is gone.
xcb_window_t topLevelOf(Connection& x, xcb_window_t window) {
  for (int depth = 0; depth < 32 && window != 0; ++depth) {
    auto tree = await(x.get(), xcb_query_tree(x.get(), window), xcb_query_tree_reply);
    if (!tree) return 0;
    if (tree->parent == x.root() || tree->parent == XCB_NONE) return window;
    window = tree->parent;
  }
  return 0;
}

// A named pixmap of a redirected window's contents, freed on destruction.
class WindowPixmap {
 public:
  WindowPixmap(Connection& x, xcb_window_t window) : x_(x), pixmap_(xcb_generate_id(x.get())) {
    ok_ = x.check(xcb_composite_name_window_pixmap_checked(x.get(), window, pixmap_));
  }
  ~WindowPixmap() {
    if (ok_) xcb_free_pixmap(x_.get(), pixmap_);
  }
  WindowPixmap(const WindowPixmap&) = delete;
  WindowPixmap& operator=(const WindowPixmap&) = delete;
  bool ok() const { return ok_; }
  xcb_pixmap_t id() const { return pixmap_; }

 private:
  Connection& x_;
  xcb_pixmap_t pixmap_;
  bool ok_ = false;
};

}  // namespace

X11Capture::X11Capture(Connection* x, WindowCache* cache) : x_(x), cache_(cache) {
  if (x_ != nullptr) {
    shm_ = x_->hasExtension(&xcb_shm_id);
    composite_ = x_->hasExtension(&xcb_composite_id);
    if (composite_) {
      // Automatic redirection changes nothing on screen, but the server then
      // keeps each top-level window's whole contents off screen, covered or not.
      auto version = await(x_->get(), xcb_composite_query_version(x_->get(), 0, 4), xcb_composite_query_version_reply);
      composite_ = version && (version->major_version > 0 || version->minor_version >= 2) &&
                   x_->check(xcb_composite_redirect_subwindows_checked(x_->get(), x_->root(),
                                                                        XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    }
  }
  thread_ = std::thread([this] { loop(); });
}

X11Capture::~X11Capture() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void X11Capture::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void X11Capture::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left to answer
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void X11Capture::getShareableContent(bool excludeDesktopWindows, bool,
                                     std::function<void(platform::Completion<platform::ShareableContent>)> done) {
  run([this, excludeDesktopWindows, done = std::move(done)] { done(content(excludeDesktopWindows)); });
}

platform::Completion<platform::ShareableContent> X11Capture::content(bool excludeDesktopWindows) {
  if (x_ == nullptr || !x_->alive()) return {std::nullopt, "no X display"};
  platform::ShareableContent content;
  std::unordered_set<platform::Pid> pids;
  // Only what is mapped can be captured: a minimized window has no pixels.
  auto state = cache_->current();
  for (const ClientWindow& w : state->windows) {
    if (!w.onScreen()) continue;
    if (excludeDesktopWindows && w.kind == ClientWindow::Kind::Desktop) continue;
    content.windows.push_back({w.id, w.frame, w.pid});
    if (w.pid > 0 && pids.insert(w.pid).second) content.applications.push_back({w.pid});
  }
  for (const Monitor& m : monitors(*x_)) content.displays.push_back({m.id, m.frame});
  return {std::move(content), std::nullopt};
}

double X11Capture::pointPixelScale(const platform::ContentFilter&) { return 1; }

void X11Capture::captureImage(const platform::ContentFilter& filter,
                              const platform::CaptureConfiguration& configuration,
                              std::function<void(platform::Completion<platform::Image>)> done) {
  run([this, filter, configuration, done = std::move(done)] { done(capture(filter, configuration)); });
}

platform::Completion<platform::Image> X11Capture::capture(const platform::ContentFilter& filter,
                                                          const platform::CaptureConfiguration& configuration) {
  if (x_ == nullptr || !x_->alive()) return {std::nullopt, "no X display"};
  auto picture = filter.kind == platform::ContentFilter::Kind::Window ? windowImage(filter.window)
                                                                      : displayImage(filter);
  if (!picture) return {std::nullopt, "the X server gave no picture of it"};
  if (configuration.width > 0 && configuration.height > 0 &&
      (configuration.width != picture->width || configuration.height != picture->height)) {
    auto smaller = resized(*picture, configuration.width, configuration.height);
    if (!smaller) return {std::nullopt, "could not scale the picture"};
    picture = std::move(smaller);
  }
  return {std::move(picture), std::nullopt};
}

std::optional<platform::Image> X11Capture::grab(xcb_drawable_t drawable, const platform::Rect& area) {
  auto px = pixelsOf(area);
  if (!px || px->width > 32767 || px->height > 32767) return std::nullopt;
  const auto bytes = static_cast<std::size_t>(px->width) * static_cast<std::size_t>(px->height) * 4;
  xcb_connection_t* c = x_->get();
  if (shm_) {
    // The segment is reused while nobody holds a picture from it: the first
    // capture of a fresh segment pays for faulting its pages in.
    if (!segment_ || segment_->size() < bytes || segment_.use_count() > 1) {
      segment_ = ShmSegment::create(*x_, std::max(bytes, segment_ ? segment_->size() : 0));
      if (!segment_) shm_ = false;
    }
    if (shm_) {
      auto reply = await(c,
                         xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(px->x), static_cast<std::int16_t>(px->y),
                                           static_cast<std::uint16_t>(px->width), static_cast<std::uint16_t>(px->height),
                                           ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_->seg(), 0),
                         xcb_shm_get_image_reply);
      if (!reply || reply->size < bytes) return std::nullopt;
      return platform::Image{px->width, px->height, px->width * 4,
                             std::shared_ptr<const std::uint8_t>(segment_, segment_->data())};
    }
  }
  auto reply = await(c,
                     xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(px->x),
                                   static_cast<std::int16_t>(px->y), static_cast<std::uint16_t>(px->width),
                                   static_cast<std::uint16_t>(px->height), ~0u),
                     xcb_get_image_reply);
  if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bytes) return std::nullopt;
  auto copy = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[bytes]);
  std::memcpy(copy.get(), xcb_get_image_data(reply.get()), bytes);
  return platform::Image{px->width, px->height, px->width * 4, std::shared_ptr<const std::uint8_t>(copy, copy.get())};
}

std::vector<X11Capture::TopLevel> X11Capture::topLevels() {
  xcb_connection_t* c = x_->get();
  std::vector<TopLevel> out;
  auto tree = await(c, xcb_query_tree(c, x_->root()), xcb_query_tree_reply);
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
  for (int i = 0; i < n; ++i)
    cookies.emplace_back(xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i]));
  for (int i = 0; i < n; ++i) {
    auto attributes = await(c, cookies[i].first, xcb_get_window_attributes_reply);
    auto geometry = await(c, cookies[i].second, xcb_get_geometry_reply);
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      continue;
    out.push_back({children[i],
                   {static_cast<double>(geometry->x), static_cast<double>(geometry->y),
                    static_cast<double>(geometry->width + 2 * geometry->border_width),
                    static_cast<double>(geometry->height + 2 * geometry->border_width)},
                   geometry->depth, 0});
  }
  // Each client's process, on the frame that holds it.
  for (const ClientWindow& w : clientWindows(*x_)) {
    xcb_window_t top = topLevelOf(*x_, w.id);
    for (auto& t : out)
      if (t.id == top && t.pid == 0) t.pid = w.pid;
  }
  return out;
}

std::optional<platform::Image> X11Capture::displayImage(const platform::ContentFilter& filter) {
  const platform::Rect display = filter.display.frame;
  std::unordered_set<platform::Pid> excluded;
  for (const auto& app : filter.excludedApplications) excluded.insert(app.pid);
  bool covered = false;
  if (!excluded.empty()) {
    for (const ClientWindow& w : cache_->current()->windows)
      if (w.onScreen() && excluded.count(w.pid) != 0 && intersect(w.frame, display)) covered = true;
  }
  auto screen = grab(x_->root(), display);
  if (!screen || !covered) return screen;

  // Some excluded window shows on this display: paint what lies beneath it
  // from the other windows' own contents, bottom to top.
  auto origin = pixelsOf(display);
  Canvas canvas = Canvas::blank(screen->width, screen->height);
  canvas.paint(*screen, 0, 0);
  screen.reset();
  auto windows = topLevels();
  for (const TopLevel& gone : windows) {
    if (gone.pid == 0 || excluded.count(gone.pid) == 0) continue;
    auto hole = intersect(gone.frame, display);
    auto holePixels = hole ? pixelsOf(*hole) : std::nullopt;
    if (!holePixels) continue;
    canvas.clear(holePixels->x - origin->x, holePixels->y - origin->y, holePixels->width, holePixels->height);
    for (const TopLevel& w : windows) {
      if (excluded.count(w.pid) != 0 || (w.depth != 24 && w.depth != 32) || !composite_) continue;
      auto part = intersect(w.frame, *hole);
      if (!part) continue;
      WindowPixmap pixmap(*x_, w.id);
      if (!pixmap.ok()) continue;
      platform::Rect local{part->x - w.frame.x, part->y - w.frame.y, part->width, part->height};
      if (auto pixels = grab(pixmap.id(), local)) {
        auto at = pixelsOf(*part);
        canvas.paint(*pixels, at->x - origin->x, at->y - origin->y);
      }
    }
  }
  return canvas.image();
}

std::optional<platform::Image> X11Capture::windowImage(const platform::CapturableWindow& window) {
  auto frame = pixelsOf(window.frame);
  if (!frame) return std::nullopt;
  xcb_window_t top = topLevelOf(*x_, window.id);
  if (top == 0) return std::nullopt;
  auto geometry = await(x_->get(), xcb_get_geometry(x_->get(), top), xcb_get_geometry_reply);
  if (!geometry) return std::nullopt;
  platform::Rect topFrame{static_cast<double>(geometry->x), static_cast<double>(geometry->y),
                          static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
  auto visible = intersect(window.frame, topFrame);
  if (!visible) return std::nullopt;

  std::optional<platform::Image> pixels;
  bool own = false;  // the window's own contents, without what covers it
  if (composite_ && (geometry->depth == 24 || geometry->depth == 32)) {
    WindowPixmap pixmap(*x_, top);
    if (pixmap.ok())
      pixels = grab(pixmap.id(), {visible->x - topFrame.x, visible->y - topFrame.y, visible->width, visible->height});
    own = pixels.has_value();
  }
  // Without Composite, what the screen shows there (other windows included,
  // its pop-ups too).
  if (!pixels) pixels = grab(x_->root(), *visible);
  if (!pixels) return std::nullopt;
  auto popUps = own ? popUpsOver(window) : std::vector<PopUp>{};
  if (popUps.empty() && pixels->width == frame->width && pixels->height == frame->height) return pixels;
  // The frame reaches beyond the window's own pixels: the rest stays black.
  Canvas canvas = Canvas::blank(frame->width, frame->height);
  auto at = pixelsOf(*visible);
  canvas.paint(*pixels, at->x - frame->x, at->y - frame->y);
  pixels.reset();  // frees the shared segment for the pop-ups' pixels
  // Its open menus and lists are windows of their own above it: a person
  // sees them as part of it, and its accessible tree holds what they show.
  for (const PopUp& popUp : popUps) {
    auto part = intersect(popUp.frame, *visible);
    if (!part) continue;
    WindowPixmap pixmap(*x_, popUp.id);
    if (!pixmap.ok()) continue;
    if (auto drawn = grab(pixmap.id(), {part->x - popUp.frame.x, part->y - popUp.frame.y, part->width, part->height})) {
      auto where = pixelsOf(*part);
      if (popUp.depth == 32) {
        canvas.blend(*drawn, where->x - frame->x, where->y - frame->y);
      } else {
        canvas.paint(*drawn, where->x - frame->x, where->y - frame->y);
      }
    }
  }
  return canvas.image();
}

std::vector<X11Capture::PopUp> X11Capture::popUpsOver(const platform::CapturableWindow& window) {
  // Made by the window's own client: every id a client creates lies in the
  // range the server gave its connection.
  const std::uint32_t mask = xcb_get_setup(x_->get())->resource_id_mask;
  const std::uint32_t client = window.id & ~mask;
  std::vector<xcb_window_t> ids;
  auto state = cache_->current();
  // Front to back; painted back to front.
  for (auto it = state->windows.rbegin(); it != state->windows.rend(); ++it)
    if (!it->managed && it->onScreen() && it->id != window.id && (it->id & ~mask) == client &&
        intersect(it->frame, window.frame))
      ids.push_back(it->id);
  std::vector<xcb_get_geometry_cookie_t> cookies;
  for (xcb_window_t id : ids) cookies.push_back(xcb_get_geometry(x_->get(), id));
  std::vector<PopUp> out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto geometry = await(x_->get(), cookies[i], xcb_get_geometry_reply);
    if (!geometry || (geometry->depth != 24 && geometry->depth != 32)) continue;
    out.push_back({ids[i],
                   {static_cast<double>(geometry->x), static_cast<double>(geometry->y),
                    static_cast<double>(geometry->width + 2 * geometry->border_width),
                    static_cast<double>(geometry->height + 2 * geometry->border_width)},
                   geometry->depth});
  }
  return out;
}

}  // namespace deskhand::x11
