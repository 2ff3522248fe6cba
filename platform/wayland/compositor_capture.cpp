#include "platform/wayland/compositor_capture.h"

#include <algorithm>

#include "imaging/image_ops.h"

namespace deskhand::wayland {

namespace {

bool overlaps(const platform::Rect& a, const platform::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

void CompositorCapture::getShareableContent(
    bool, bool, std::function<void(platform::Completion<platform::ShareableContent>)> done) {
  auto outputs = outputs_();
  if (outputs.empty()) return done({std::nullopt, "the compositor tells of no outputs"});
  platform::ShareableContent content;
  for (const auto& w : windows_.current()->windows) {
    // Only what is shown can be captured.
    if (!w.onScreen()) continue;
    content.windows.push_back({w.id, w.frame, w.pid});
    if (w.pid > 0 && std::none_of(content.applications.begin(), content.applications.end(),
                                  [&](const auto& a) { return a.pid == w.pid; }))
      content.applications.push_back({w.pid});
  }
  for (const Output& o : outputs) content.displays.push_back({o.id, o.frame});
  done({std::move(content), std::nullopt});
}

std::optional<Output> CompositorCapture::outputAt(const platform::Rect& area) {
  // The output holding the area's centre.
  const double cx = area.x + area.width / 2, cy = area.y + area.height / 2;
  for (const Output& o : outputs_())
    if (cx >= o.frame.x && cx < o.frame.x + o.frame.width && cy >= o.frame.y && cy < o.frame.y + o.frame.height)
      return o;
  return std::nullopt;
}

double CompositorCapture::pointPixelScale(const platform::ContentFilter& filter) {
  auto output = outputAt(filter.kind == platform::ContentFilter::Kind::Window ? filter.window.frame
                                                                              : filter.display.frame);
  return output ? output->scale : 1;
}

void CompositorCapture::captureImage(const platform::ContentFilter& filter,
                                     const platform::CaptureConfiguration& configuration,
                                     std::function<void(platform::Completion<platform::Image>)> done) {
  done(capture(filter, configuration));
}

platform::Completion<platform::Image> CompositorCapture::copyOf(const Output& output, const platform::Rect* region,
                                                                const platform::CaptureConfiguration& configuration) {
  if (configuration.width > 0 && configuration.height > 0)
    return copier_.copyAt(output, region, configuration.showsCursor, configuration.width, configuration.height);
  return copier_.copy(output, region, configuration.showsCursor);
}

platform::Completion<platform::Image> CompositorCapture::capture(const platform::ContentFilter& filter,
                                                                 const platform::CaptureConfiguration& configuration) {
  auto state = windows_.current();
  platform::Completion<platform::Image> picture;
  if (filter.kind == platform::ContentFilter::Kind::Window) {
    // The compositor copies what an output shows: a window is captured alone
    // only where nothing else covers it.
    const platform::Rect area = filter.window.frame;
    for (const auto& w : state->windows) {
      if (w.id == filter.window.id) break;
      if (w.onScreen() && overlaps(w.frame, area))
        return {std::nullopt, "another window covers it, and this compositor copies only what the screen shows"};
    }
    auto output = outputAt(area);
    if (!output) return {std::nullopt, "the window is on no output"};
    platform::Rect region{area.x - output->frame.x, area.y - output->frame.y, area.width, area.height};
    picture = copyOf(*output, &region, configuration);
  } else {
    for (const auto& w : state->windows)
      for (const auto& app : filter.excludedApplications)
        if (w.onScreen() && w.pid == app.pid && overlaps(w.frame, filter.display.frame))
          return {std::nullopt, "a window to leave out shows there, and this compositor copies only what the screen shows"};
    auto output = outputAt(filter.display.frame);
    if (!output) return {std::nullopt, "no such output"};
    picture = copyOf(*output, nullptr, configuration);
  }
  if (!picture.value) return picture;
  if (configuration.width > 0 && configuration.height > 0 &&
      (configuration.width != picture.value->width || configuration.height != picture.value->height)) {
    auto smaller = resized(*picture.value, configuration.width, configuration.height);
    if (!smaller) return {std::nullopt, "could not scale the picture"};
    picture.value = std::move(smaller);
  }
  return picture;
}

}  // namespace deskhand::wayland
