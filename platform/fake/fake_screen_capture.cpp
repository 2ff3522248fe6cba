#include "platform/fake/fake_screen_capture.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace deskhand::fake {

using json = nlohmann::json;

namespace {

bool contains(const platform::Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

bool FakeScreenCapture::preflightAccess() {
  std::shared_lock lock(world_.mutex);
  return world_.screenCaptureAllowed;
}

void FakeScreenCapture::requestAccess() { world_.prompt("requestScreenCapture", world_.screenCaptureAllowed); }

void FakeScreenCapture::getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                      std::function<void(platform::Completion<platform::ShareableContent>)> done) {
  world_.record({{"effect", "shareableContent"},
          {"excludeDesktopWindows", excludeDesktopWindows},
          {"onScreenWindowsOnly", onScreenWindowsOnly}});
  platform::Completion<platform::ShareableContent> result;
  {
    std::shared_lock lock(world_.mutex);  // only reads
    if (world_.shareableContentError) {
      result.error = world_.shareableContentError;
    } else {
      platform::ShareableContent content;
      std::vector<platform::Pid> pids;
      for (const auto& w : world_.windows) {
        if (!w.capturable || !w.capture) continue;
        content.windows.push_back(*w.capture);
        if (std::find(pids.begin(), pids.end(), w.capture->pid) == pids.end()) pids.push_back(w.capture->pid);
      }
      for (const auto& a : world_.apps)
        if (std::find(pids.begin(), pids.end(), a.pid) == pids.end()) pids.push_back(a.pid);
      for (auto pid : pids) content.applications.push_back({pid});
      for (const auto& d : world_.displays)
        if (d.capturable) content.displays.push_back({d.id, d.frame});
      result.value = std::move(content);
    }
  }
  world_.callBack([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

double FakeScreenCapture::pointPixelScale(const platform::ContentFilter& filter) {
  std::shared_lock lock(world_.mutex);
  // A window takes the scale of the display its top-left corner is on.
  platform::Point p = filter.kind == platform::ContentFilter::Kind::Display
                          ? platform::Point{filter.display.frame.x, filter.display.frame.y}
                          : platform::Point{filter.window.frame.x, filter.window.frame.y};
  if (filter.kind == platform::ContentFilter::Kind::Display) {
    for (const auto& d : world_.displays)
      if (d.id == filter.display.id) return d.scale;
  }
  for (const auto& d : world_.displays)
    if (contains(d.frame, p.x, p.y)) return d.scale;
  return world_.displays.empty() ? 1.0 : world_.displays.front().scale;
}

FakeScreenCapture::Pixel FakeScreenCapture::pixelAt(const platform::ContentFilter& filter, double x, double y) {
  auto channel = [](double v) { return static_cast<std::uint8_t>(static_cast<std::int64_t>(std::floor(v)) & 0xFF); };
  Pixel p{channel(x), channel(y), 0};
  if (filter.kind == platform::ContentFilter::Kind::Window) {
    for (const auto& w : world_.windows)
      if (w.capture && w.capture->id == filter.window.id) p.b = static_cast<std::uint8_t>(w.color);
    return p;
  }
  for (const auto& w : world_.windows) {  // front to back: the first that holds the point is seen
    if (!w.capture || !w.capturable || w.desktopElement || !listedOnScreen(w)) continue;
    bool excluded = false;
    for (const auto& a : filter.excludedApplications) excluded = excluded || a.pid == w.capture->pid;
    if (excluded || !contains(w.capture->frame, x, y)) continue;
    p.b = static_cast<std::uint8_t>(w.color);
    break;
  }
  return p;
}

void FakeScreenCapture::captureImage(const platform::ContentFilter& filter, const platform::CaptureConfiguration& config,
                               std::function<void(platform::Completion<platform::Image>)> done) {
  world_.delay(Latency::Capture);
  json effect{{"effect", "capture"},
              {"width", config.width},
              {"height", config.height},
              {"showsCursor", config.showsCursor},
              {"capturesAudio", config.capturesAudio}};
  if (filter.kind == platform::ContentFilter::Kind::Window) {
    effect["window"] = filter.window.id;
  } else {
    effect["display"] = filter.display.id;
    json excluded = json::array();
    for (const auto& a : filter.excludedApplications) excluded.push_back(a.pid);
    effect["excluded"] = excluded;
  }
  world_.record(effect);

  platform::Completion<platform::Image> result;
  {
    // Drawing only reads the desktop: captures draw side by side, as a real
    // screen's do, instead of queueing for the whole desktop.
    std::shared_lock lock(world_.mutex);
    if (world_.captureError) {
      result.error = world_.captureError;
    } else if (!world_.captureGivesNothing) {
      const platform::Rect f = filter.kind == platform::ContentFilter::Kind::Window ? filter.window.frame
                                                                                    : filter.display.frame;
      const std::int64_t w = std::max<std::int64_t>(config.width, 1);
      const std::int64_t h = std::max<std::int64_t>(config.height, 1);
      auto buffer = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(w * h * 4)]);
      for (std::int64_t j = 0; j < h; ++j) {
        double y = f.y + (static_cast<double>(j) + 0.5) * f.height / static_cast<double>(h);
        std::uint8_t* row = buffer.get() + j * w * 4;
        for (std::int64_t i = 0; i < w; ++i) {
          double x = f.x + (static_cast<double>(i) + 0.5) * f.width / static_cast<double>(w);
          Pixel p = pixelAt(filter, x, y);
          row[i * 4 + 0] = p.b;
          row[i * 4 + 1] = p.g;
          row[i * 4 + 2] = p.r;
          row[i * 4 + 3] = 0xFF;
        }
      }
      platform::Image image;
      image.width = w;
      image.height = h;
      image.bytesPerRow = w * 4;
      image.pixels = std::shared_ptr<const std::uint8_t>(buffer, buffer.get());
      result.value = std::move(image);
    }
  }
  world_.callBack([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

}  // namespace deskhand::fake
