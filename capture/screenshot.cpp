/*
 * Takes a picture of a window or a display, optionally cut to a region, and turns it into a JSON
 * answer. The capture checks capability, lock state and permission first, then asks the platform
 * what can be captured, builds a filter for the target, and requests the image. Both platform
 * calls are asynchronous and are turned into blocking ones here. The picture travels with the
 * screen rectangle it covers, which has to follow every crop so that callers can map pixels back
 * to points.
 */
#include "capture/screenshot.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "imaging/image_ops.h"
#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

constexpr std::int64_t kDefaultMaxWidth = 1280;

// Waits for a completion callback without holding any lock. The platform may
// call back on any thread; the request's own worker blocks here meanwhile.
template <typename T, typename Start>
platform::Completion<T> await(Start start) {
  // Shared because a promise cannot be copied while a callback may be, and so that it lives until
  // the callback has run. The callback may be called once only: a second set_value throws.
  auto promise = std::make_shared<std::promise<platform::Completion<T>>>();
  auto future = promise->get_future();
  start([promise](platform::Completion<T> result) { promise->set_value(std::move(result)); });
  return future.get();
}

// A missing id and one that does not parse both give nullopt.
std::optional<std::uint32_t> idParam(const json& params, const char* key) {
  const std::string* text = readText(params, key);
  return text ? parseUInt32Id(*text) : std::nullopt;
}

// The rectangle spanned, whatever the sign of its size.
platform::Rect standardized(const platform::Rect& r) {
  // A rectangle at x = 10 with width -4 becomes one at x = 6 with width 4.
  return {std::min(r.x, r.x + r.width), std::min(r.y, r.y + r.height), std::fabs(r.width), std::fabs(r.height)};
}

std::optional<platform::Rect> intersection(const platform::Rect& a, const platform::Rect& b) {
  platform::Rect s = standardized(a), t = standardized(b);
  double x0 = std::max(s.x, t.x), y0 = std::max(s.y, t.y);
  double x1 = std::min(s.x + s.width, t.x + t.width), y1 = std::min(s.y + s.height, t.y + t.height);
  // Rectangles that only touch pass and give a width or height of 0; the caller's minimum size
  // turns those away.
  if (x1 < x0 || y1 < y0) return std::nullopt;
  return platform::Rect{x0, y0, x1 - x0, y1 - y0};
}

std::optional<platform::Rect> regionParam(const json& params) {
  const json* region = readObject(params, "region");
  return region != nullptr ? readRect(*region) : std::nullopt;
}

}  // namespace

namespace {

// A capture that failed because the desktop itself went away meanwhile (the
// display server ended) is a failure with that reason, not a grant the
// person could give.
void failIfDesktopGone(Context& context) {
  if (auto gone = context.platform.system().desktopUnavailable()) throw HelperError("failed", *gone);
}

}  // namespace

CapturedPicture capturePicture(Context& context, const json& params) {
  requireCapability(context, platform::Capability::ScreenCapture);
  requireUnlocked(context);
  auto& capture = context.platform.screenCapture();
  if (!capture.preflightAccess()) throw HelperError("permission", "Screen Recording is not allowed for Vantrell", "screen");

  auto maxWidthParam = readNumber(params, "maxWidth");
  const std::int64_t maxWidth = maxWidthParam ? saturatingInt64(*maxWidthParam) : kDefaultMaxWidth;

  auto content = await<platform::ShareableContent>([&](auto done) { capture.getShareableContent(false, false, done); });
  if (!content.value) {
    // Checked first, because a desktop that has gone also yields no content and would otherwise be
    // reported as a missing permission.
    failIfDesktopGone(context);
    std::string why = content.error.value_or("no content was given");
    throw HelperError("permission", "Screen Recording is not allowed for Vantrell (" + why + ")", "screen");
  }

  platform::ContentFilter filter;
  platform::Rect target;
  // A window takes precedence: when its id is readable, the display parameter is not looked at.
  if (auto window = idParam(params, "window")) {
    auto& windows = content.value->windows;
    auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == *window; });
    if (it == windows.end())
      throw HelperError("not_found", "no window " + *readText(params, "window") + " to capture (minimized, or on another Space)");
    filter.kind = platform::ContentFilter::Kind::Window;
    filter.window = *it;
    target = it->frame;
  } else {
    platform::DisplayId id = idParam(params, "display").value_or(context.platform.displays().mainDisplayId());
    auto& displays = content.value->displays;
    auto it = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == id; });
    if (it == displays.end()) throw HelperError("not_found", "no display " + std::to_string(id));
    platform::Pid parent = context.platform.system().parentPid();
    platform::Pid self = context.platform.system().currentPid();
    filter.kind = platform::ContentFilter::Kind::Display;
    filter.display = *it;
    // Leaves this process and its parent out of display pictures, so their own windows do not
    // cover what is being looked at. A window capture excludes nothing.
    for (const auto& app : content.value->applications)
      if (app.pid == parent || app.pid == self) filter.excludedApplications.push_back(app);
    target = it->frame;
  }

  // Asked only once the filter is complete, since the scale is that of the thing being captured.
  const double scale = capture.pointPixelScale(filter);
  platform::CaptureConfiguration config;
  config.showsCursor = false;
  config.capturesAudio = false;

  std::optional<platform::Rect> crop;
  double factor = 1;
  if (auto region = regionParam(params)) {
    // The factor stays 1 for a region: the target is captured at full resolution, cut, and only
    // then reduced, so a small region keeps its detail.
    crop = intersection(*region, target);
    if (!crop || crop->width < 1 || crop->height < 1)
      throw HelperError("not_found", "the region is outside what is being captured");
  } else {
    // Never enlarged: the factor is at most 1.
    factor = std::min(1.0, static_cast<double>(maxWidth) / std::max(1.0, target.width * scale));
  }
  // A 1440x900 display at scale 2 with a limit of 1280 has the factor 1280 / 2880 and gives
  // 1280x800. The lower bound of 1 keeps a very thin target from asking for an empty picture.
  config.width = std::max<std::int64_t>(roundedPixels(target.width * scale * factor), 1);
  config.height = std::max<std::int64_t>(roundedPixels(target.height * scale * factor), 1);

  auto captured = await<platform::Image>([&](auto done) { capture.captureImage(filter, config, done); });
  if (!captured.value) {
    failIfDesktopGone(context);
    throw PlatformFailure(captured.error.value_or("the capture gave no picture"));
  }
  platform::Image picture = std::move(*captured.value);
  platform::Rect frame = target;

  if (crop) {
    // Measured on the picture received rather than on the size requested, so the cut stays right
    // if the two differ.
    const double sx = static_cast<double>(picture.width) / target.width;
    const double sy = static_cast<double>(picture.height) / target.height;
    // Outward to whole pixels, as the rectangle's integral.
    double left = std::floor((crop->x - target.x) * sx), top = std::floor((crop->y - target.y) * sy);
    // With 2 pixels per point, a region 10.3 points in and 5 wide runs from 20.6 to 30.6, so
    // pixels 20 up to 31 are kept, 11 in all.
    double right = std::ceil((crop->x - target.x + crop->width) * sx);
    double bottom = std::ceil((crop->y - target.y + crop->height) * sy);
    PixelRect pixels{saturatingInt64(left), saturatingInt64(top), saturatingInt64(right - left),
                     saturatingInt64(bottom - top)};
    auto cut = cropped(picture, pixels);
    if (!cut) throw HelperError("failed", "could not crop the screenshot");
    picture = std::move(*cut);
    // The frame is worked out from the pixels kept, not from the region asked for: in that example
    // it starts 10 points in and is 5.5 wide.
    frame = {target.x + left / sx, target.y + top / sy, static_cast<double>(picture.width) / sx,
             static_cast<double>(picture.height) / sy};
    // Shrinking changes the pixel size but not the area shown, so the frame stays as it is. If
    // scaling gives nothing, the larger picture is used.
    if (picture.width > maxWidth) {
      if (auto smaller = scaled(picture, maxWidth)) picture = std::move(*smaller);
    }
  }

  return {std::move(picture), frame};
}

json screenshotAnswer(const CapturedPicture& shot) {
  auto jpeg = jpegData(shot.picture);
  if (!jpeg) throw HelperError("failed", "could not encode the screenshot");
  return json{{"data", base64(*jpeg)},
              {"width", shot.picture.width},
              {"height", shot.picture.height},
              {"frame", rectJSON(shot.frame)}};
}

json screenshot(Context& context, const json& params) { return screenshotAnswer(capturePicture(context, params)); }

}  // namespace deskhand
