#include "windows/window_inventory.h"

#include <cmath>

#include "vocabulary/helper_error.h"
#include "windows/ax_read.h"

namespace deskhand {

using platform::Value;

namespace {

std::optional<double> numberOf(const Value* v) {
  if (v == nullptr || !v->isNumber()) return std::nullopt;
  return v->number;
}

// Cut toward zero into [lo, hi]; values that are not finite or fall outside
// have no place in the type, and the entry carrying them is skipped.
template <typename T>
std::optional<T> integral(double v, double lo, double hi) {
  if (!std::isfinite(v)) return std::nullopt;
  double t = std::trunc(v);
  if (t < lo || t > hi) return std::nullopt;
  return static_cast<T>(t);
}

std::optional<WinInfo> record(const Value& entry) {
  auto number = numberOf(entry.find(platform::windowkey::kNumber));
  if (!number) return std::nullopt;
  auto pid = numberOf(entry.find(platform::windowkey::kOwnerPID));
  if (!pid) return std::nullopt;
  const Value* boundsValue = entry.find(platform::windowkey::kBounds);
  if (boundsValue == nullptr) return std::nullopt;
  auto bounds = rectFromDictionary(*boundsValue);
  if (!bounds) return std::nullopt;

  auto id = integral<platform::WindowNumber>(*number, 0, 4294967295.0);
  auto owner = integral<platform::Pid>(*pid, -2147483648.0, 2147483647.0);
  if (!id || !owner) return std::nullopt;
  std::int64_t layer = 0;
  if (auto l = numberOf(entry.find(platform::windowkey::kLayer))) {
    // 2^63 itself is out of range; -2^63 is in.
    auto cut = integral<std::int64_t>(*l, -9223372036854775808.0, 9223372036854774784.0);
    if (!cut) return std::nullopt;
    layer = *cut;
  }

  WinInfo w{*id, *owner, "", std::nullopt, *bounds, false, layer};
  if (const Value* name = entry.find(platform::windowkey::kOwnerName); name && name->kind == Value::Kind::Text)
    w.owner = name->text;
  if (const Value* title = entry.find(platform::windowkey::kName); title && title->kind == Value::Kind::Text)
    w.title = title->text;
  if (const Value* on = entry.find(platform::windowkey::kIsOnscreen); on && on->isNumber())
    w.onScreen = on->number == 1;  // reads as a boolean only when 1 or 0
  return w;
}

}  // namespace

std::optional<platform::Rect> rectFromDictionary(const Value& bounds) {
  if (bounds.kind != Value::Kind::Dictionary) return std::nullopt;
  auto x = numberOf(bounds.find("X"));
  auto y = numberOf(bounds.find("Y"));
  auto w = numberOf(bounds.find("Width"));
  auto h = numberOf(bounds.find("Height"));
  if (!x || !y || !w || !h) return std::nullopt;
  // A rectangle that is not finite cannot be written back to the host.
  if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*w) || !std::isfinite(*h)) return std::nullopt;
  return platform::Rect{*x, *y, *w, *h};
}

bool rectContains(const platform::Rect& r, double x, double y) {
  double minX = std::min(r.x, r.x + r.width), maxX = std::max(r.x, r.x + r.width);
  double minY = std::min(r.y, r.y + r.height), maxY = std::max(r.y, r.y + r.height);
  return x >= minX && x < maxX && y >= minY && y < maxY;
}

std::vector<WinInfo> allWindows(platform::Platform& platform, bool onScreenOnly) {
  std::uint32_t options = platform::windowlist::kExcludeDesktopElements |
                          (onScreenOnly ? platform::windowlist::kOnScreenOnly : platform::windowlist::kOptionAll);
  auto list = platform.windowServer().copyWindowList(options, 0);
  std::vector<WinInfo> out;
  if (!list || list->kind != Value::Kind::List) return out;
  for (const auto& entry : list->list)
    if (entry.kind != Value::Kind::Dictionary) return out;
  out.reserve(list->list.size());
  for (const auto& entry : list->list)
    if (auto w = record(entry)) out.push_back(std::move(*w));
  return out;
}

std::optional<WinInfo> windowInfo(platform::Platform& platform, platform::WindowNumber id) {
  for (auto& w : allWindows(platform, false))
    if (w.id == id) return std::move(w);
  return std::nullopt;
}

std::pair<platform::Element, platform::Pid> axWindow(platform::Platform& platform, platform::WindowNumber id) {
  auto info = windowInfo(platform, id);
  if (!info) throw HelperError("not_found", "no window " + std::to_string(id));
  auto& ax = platform.accessibility();
  platform::Element app = appElement(ax, info->pid);
  auto windows = axAttr(ax, app, "AXWindows");
  if (windows && windows->kind == Value::Kind::List) {
    for (const auto& w : windows->list) {
      auto number = windowID(ax, w);
      if (number && *number == id) return {w.element, info->pid};
    }
  }
  throw HelperError("not_found", "window " + std::to_string(id) +
                                     " has no accessibility element (is it on another Space, or minimized?)");
}

}  // namespace deskhand
