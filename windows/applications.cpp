#include "windows/applications.h"

#include <algorithm>
#include <cmath>

#include "text/graphemes.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/ax_read.h"

namespace deskhand {

using json = nlohmann::json;

std::string appId(const platform::RunningApplication& app) {
  if (app.bundleIdentifier) return *app.bundleIdentifier;
  if (app.executablePath) {
    std::string_view path = *app.executablePath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return unicodeLowercase(last);
  }
  return "pid" + std::to_string(app.pid);
}

std::vector<platform::RunningApplication> regularApps(platform::Platform& platform) {
  platform::Pid self = platform.system().currentPid();
  auto all = platform.workspace().runningApplications();
  std::erase_if(all, [self](const auto& a) { return a.activationPolicy != 0 || a.pid == self; });
  return all;
}

json apps(Context& context) {
  auto front = context.platform.workspace().frontmostApplication();
  json list = json::array();
  for (const auto& a : regularApps(context.platform)) {
    list.push_back(json{{"name", a.localizedName ? *a.localizedName : appId(a)},
                        {"id", appId(a)},
                        {"pid", a.pid},
                        {"active", front && front->pid == a.pid}});
  }
  return list;
}

platform::LaunchOutcome launchApp(Context& context, const json& params) {
  const std::string* app = readText(params, "app");
  if (app == nullptr || app->empty()) throw HelperError("failed", "name an app");
  bool byName = app->find('.') == std::string::npos ||
                (app->size() >= 4 && app->compare(app->size() - 4, 4, ".app") == 0);
  // The host's text only ever follows the option, as its argument.
  auto outcome = context.platform.workspace().openApplication(byName ? "-a" : "-b", *app);
  if (outcome.launchError) throw PlatformFailure(*outcome.launchError);
  if (outcome.exitStatus != 0) throw HelperError("not_found", "no app named " + *app);
  return outcome;
}

json openApp(Context& context, const json& params) {
  launchApp(context, params);
  return json::object();
}

json frontmost(Context& context) {
  auto front = context.platform.workspace().frontmostApplication();
  if (!front) return json{{"pid", 0}, {"appId", ""}};
  json result{{"pid", front->pid}, {"appId", appId(*front)}};
  auto& ax = context.platform.accessibility();
  if (ax.isProcessTrusted()) {
    platform::Element app = appElement(ax, front->pid);
    if (auto focused = axAttr(ax, app, "AXFocusedWindow")) {
      if (auto number = windowID(ax, *focused)) result["window"] = std::to_string(*number);
    }
  }
  return result;
}

json activate(Context& context, const json& params) {
  auto number = readNumber(params, "pid");
  auto pid = number ? pidFrom(*number) : std::nullopt;
  if (!pid) return json::object();
  auto& workspace = context.platform.workspace();
  if (auto app = workspace.runningApplication(*pid)) workspace.activate(*app, 0);
  return json::object();
}

}  // namespace deskhand
