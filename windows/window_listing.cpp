#include "windows/window_listing.h"

#include <cmath>
#include <map>
#include <optional>

#include "vocabulary/json_params.h"
#include "windows/applications.h"
#include "windows/ax_read.h"
#include "windows/window_inventory.h"

namespace deskhand {

using json = nlohmann::json;
using platform::Value;

namespace {

constexpr double kMinimumSide = 40;

// The "pid" filter; a value that is not finite or does not fit a process id
// matches no process.
struct PidFilter {
  bool set = false;
  std::optional<platform::Pid> pid;
};

PidFilter pidFilter(const json& params) {
  auto n = readNumber(params, "pid");
  if (!n) return {};
  return {true, pidFrom(*n)};
}

}  // namespace

std::set<platform::WindowNumber> focusedWindowIDs(Context& context,
                                                  const std::vector<platform::RunningApplication>& regular) {
  std::set<platform::WindowNumber> ids;
  auto& ax = context.platform.accessibility();
  if (!ax.isProcessTrusted()) return ids;
  for (const auto& app : regular) {
    platform::Element element = appElement(ax, app.pid);
    if (auto focused = axAttr(ax, element, "AXFocusedWindow")) {
      if (auto number = windowID(ax, *focused)) ids.insert(*number);
    }
  }
  return ids;
}

std::set<platform::WindowNumber> minimizedWindowIDs(Context& context,
                                                    const std::vector<platform::RunningApplication>& regular) {
  std::set<platform::WindowNumber> ids;
  auto& ax = context.platform.accessibility();
  if (!ax.isProcessTrusted()) return ids;
  for (const auto& app : regular) {
    platform::Element element = appElement(ax, app.pid);
    auto list = axAttr(ax, element, "AXWindows");
    if (!list || list->kind != Value::Kind::List) continue;
    for (const auto& window : list->list) {
      if (window.kind != Value::Kind::Element || !window.element) continue;
      auto minimized = axAttr(ax, window.element, "AXMinimized");
      if (!minimized || minimized->kind != Value::Kind::Boolean || minimized->number == 0) continue;
      if (auto number = windowID(ax, window.element)) ids.insert(*number);
    }
  }
  return ids;
}

json windows(Context& context, const json& params) {
  PidFilter filter = pidFilter(params);
  const auto apps = regularApps(context.platform);
  std::map<platform::Pid, const platform::RunningApplication*> regular;
  for (const auto& a : apps) regular.emplace(a.pid, &a);
  auto focused = focusedWindowIDs(context, apps);
  auto minimized = minimizedWindowIDs(context, apps);

  json list = json::array();
  std::set<platform::WindowNumber> listed;
  for (const auto& w : allWindows(context.platform, false)) {
    if (w.layer != 0) continue;
    auto app = regular.find(w.pid);
    if (app == regular.end()) continue;
    if (filter.set && (!filter.pid || *filter.pid != w.pid)) continue;
    if (listed.count(w.id)) continue;
    if (std::fabs(w.frame.width) < kMinimumSide || std::fabs(w.frame.height) < kMinimumSide) continue;
    listed.insert(w.id);
    json entry{{"id", std::to_string(w.id)},
               {"pid", w.pid},
               {"app", app->second->localizedName ? *app->second->localizedName : w.owner},
               {"appId", appId(*app->second)},
               {"frame", rectJSON(w.frame)},
               {"minimized", minimized.count(w.id) > 0},
               {"onScreen", w.onScreen},
               {"focused", focused.count(w.id) > 0}};
    if (w.title && !w.title->empty()) entry["title"] = *w.title;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace deskhand
