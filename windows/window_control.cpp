#include "windows/window_control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/ax_read.h"
#include "windows/display_frames.h"
#include "windows/window_inventory.h"
#include "windows/window_listing.h"

namespace deskhand {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// How long the window manager is given to do what it was asked; a close
// longer, for the application answers it.
constexpr auto kConfirmWithin = std::chrono::milliseconds(1000);
constexpr auto kCloseWithin = std::chrono::milliseconds(2000);

std::optional<json> entryOf(Context& context, platform::WindowNumber id) {
  for (auto& w : windows(context, json::object()))
    if (w.value("id", std::string()) == std::to_string(id)) return w;
  return std::nullopt;
}

// Looks at the window until `done` says so or the time is up, waking on the
// window server's notice of changes where it gives one.
template <class Done>
std::optional<json> confirm(Context& context, platform::WindowNumber id, Clock::duration within, Done done) {
  auto watch = context.platform.windowServer().watchWindows();
  const auto deadline = Clock::now() + within;
  for (;;) {
    const std::uint64_t seen = watch ? watch->count() : 0;
    auto entry = entryOf(context, id);
    if (done(entry)) return entry;
    if (Clock::now() >= deadline) return entry;
    const auto next = std::min(deadline, Clock::now() + std::chrono::milliseconds(watch ? 200 : 50));
    if (watch) {
      watch->waitPast(seen, next);
    } else {
      std::this_thread::sleep_until(next);
    }
  }
}

double frameValue(const json& entry, const char* key) {
  auto f = entry.find("frame");
  return f != entry.end() && f->is_object() ? f->value(key, std::nan("")) : std::nan("");
}

bool near(double a, double b) { return std::abs(a - b) <= 1; }

// The most points a window's place or size may have: X11 keeps coordinates
// in 16 bits, and other window systems no more.
constexpr double kMostPoints = 32767;

// Where a window may be put and how large it may grow: within the box around
// every display. A window larger than that shows nothing more, and the
// window system (Xvfb, a compositor) still keeps its pixels: a window of
// 30000 x 30000 held 3.6 GB and stopped the server for a minute.
platform::Rect desktopExtent(Context& context) {
  auto frames = displayFrames(context.platform);
  if (frames.empty()) return {-kMostPoints, -kMostPoints, 2 * kMostPoints, 2 * kMostPoints};
  double left = frames[0].x, top = frames[0].y, right = left + frames[0].width, bottom = top + frames[0].height;
  for (const auto& f : frames) {
    left = std::min(left, f.x);
    top = std::min(top, f.y);
    right = std::max(right, f.x + f.width);
    bottom = std::max(bottom, f.y + f.height);
  }
  left = std::max(left, -kMostPoints);
  top = std::max(top, -kMostPoints);
  return {left, top, std::min(right, kMostPoints) - left, std::min(bottom, kMostPoints) - top};
}

[[noreturn]] void refused(std::int32_t code, const std::string& what) {
  if (code == platform::ax::kAttributeUnsupported || code == platform::ax::kActionUnsupported)
    throw HelperError("unsupported", "this desktop cannot " + what + " that window");
  if (code == platform::ax::kInvalidUIElement) throw HelperError("not_found", "the window has gone");
  throw HelperError("failed", "the window could not be asked to " + what + " (" + std::to_string(code) + ")");
}

bool minimizedIn(const std::optional<json>& entry) { return entry && entry->value("minimized", false); }

}  // namespace

json windowAction(Context& context, const json& params) {
  allowOnly(params, {"window", "action", "x", "y", "w", "h"}, "windowAction");
  const std::uint32_t id = requireWindowId(params);
  const std::string* action = readText(params, "action");
  auto number = [&](const char* key) {
    const json* v = member(params, key);
    if (v == nullptr || !v->is_number() || !std::isfinite(v->get<double>()) || std::abs(v->get<double>()) > 1e6)
      throw HelperError("failed", std::string("\"") + key + "\" must be a number of points");
    return v->get<double>();
  };
  auto none = [&](std::initializer_list<const char*> keys) {
    for (const char* k : keys)
      if (member(params, k) != nullptr) throw HelperError("failed", std::string("\"") + k + "\" is not used by " + *action);
  };
  if (action == nullptr)
    throw HelperError("failed", "\"action\" must be one of move, resize, minimize, restore, raise, close");
  requireAccessibility(context);
  auto& ax = context.platform.accessibility();
  auto [element, pid] = axWindow(context.platform, id);

  if (*action == "move" || *action == "resize") {
    const bool move = *action == "move";
    move ? none({"w", "h"}) : none({"x", "y"});
    const double a = number(move ? "x" : "w"), b = number(move ? "y" : "h");
    if (!move && (a < 1 || b < 1)) throw HelperError("failed", "\"w\" and \"h\" must be at least 1");
    const platform::Rect extent = desktopExtent(context);
    if (!move && (a > extent.width || b > extent.height))
      throw HelperError("failed", "\"w\" and \"h\" must be at most " + numberText(extent.width) + " and " +
                                      numberText(extent.height) + " (the displays' extent)");
    if (move && !rectContains(extent, a, b))
      throw HelperError("failed", "\"x\" and \"y\" must be a point of the displays' extent (" +
                                      numberText(extent.x) + "," + numberText(extent.y) + " to " +
                                      numberText(extent.x + extent.width) + "," + numberText(extent.y + extent.height) +
                                      ")");
    auto before = entryOf(context, id);
    const platform::Value value = move ? platform::Value::ofPoint({a, b}) : platform::Value::ofSize({a, b});
    const std::int32_t code = ax.setAttributeValue(element, move ? "AXPosition" : "AXSize", value);
    if (code != platform::ax::kSuccess) refused(code, *action);
    const char* kx = move ? "x" : "w";
    const char* ky = move ? "y" : "h";
    auto after = confirm(context, id, kConfirmWithin, [&](const std::optional<json>& e) {
      return !e || (near(frameValue(*e, kx), a) && near(frameValue(*e, ky), b));
    });
    if (!after) throw HelperError("not_found", "the window closed");
    const bool changed = !before || !near(frameValue(*before, kx), frameValue(*after, kx)) ||
                         !near(frameValue(*before, ky), frameValue(*after, ky));
    const bool exact = near(frameValue(*after, kx), a) && near(frameValue(*after, ky), b);
    // Asked for what it already was: done. Nothing changed: not done. A
    // window manager may keep a window within limits: the answer says where
    // it is.
    if (!exact && !changed)
      throw HelperError("failed", std::string("the window manager did not ") + *action + " the window");
    json out{{"window", *after}};
    if (!exact) out["adjusted"] = true;
    return out;
  }
  none({"x", "y", "w", "h"});
  if (*action == "minimize" || *action == "restore") {
    const bool minimize = *action == "minimize";
    const std::int32_t code = ax.setAttributeValue(element, "AXMinimized", platform::Value::boolean(minimize));
    if (code != platform::ax::kSuccess) refused(code, *action);
    auto after = confirm(context, id, kConfirmWithin,
                         [&](const std::optional<json>& e) { return !e || minimizedIn(e) == minimize; });
    if (!after) throw HelperError("not_found", "the window closed");
    if (minimizedIn(after) != minimize)
      throw HelperError("failed", std::string("the window manager did not ") + *action + " the window");
    return json{{"window", *after}};
  }
  if (*action == "raise") {
    const std::int32_t code = ax.performAction(element, "AXRaise");
    if (code != platform::ax::kSuccess) refused(code, "raise");
    auto after = confirm(context, id, kConfirmWithin,
                         [&](const std::optional<json>& e) { return !e || e->value("focused", false); });
    if (!after) throw HelperError("not_found", "the window closed");
    if (!after->value("focused", false)) throw HelperError("failed", "the window manager did not raise the window");
    return json{{"window", *after}};
  }
  if (*action == "close") {
    auto button = axAttr(ax, element, "AXCloseButton");
    if (!button || button->kind != platform::Value::Kind::Element || !button->element)
      throw HelperError("unsupported", "this window has no close button to press");
    const std::int32_t code = ax.performAction(button->element, "AXPress");
    if (code != platform::ax::kSuccess) refused(code, "close");
    auto after = confirm(context, id, kCloseWithin, [](const std::optional<json>& e) { return !e; });
    if (!after) return json{{"closed", true}};
    // Asked, as a person's click asks: the application may be asking the
    // person something (unsaved changes) before it closes.
    return json{{"closed", false}, {"window", *after}};
  }
  throw HelperError("failed", "\"action\" must be one of move, resize, minimize, restore, raise, close");
}

}  // namespace deskhand
