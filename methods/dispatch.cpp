#include "methods/dispatch.h"

#include <array>
#include <string_view>

#include "axtree/element_actions.h"
#include "axtree/observation.h"
#include "axtree/wait_for.h"
#include "axtree/window_views.h"
#include "axtree/tree_snapshot.h"
#include "capture/displays.h"
#include "capture/marked_screenshot.h"
#include "capture/screenshot.h"
#include "desktop/idle_clipboard.h"
#include "desktop/permissions.h"
#include "input/input_events.h"
#include "input/pointer_location.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/applications.h"
#include "windows/point_visibility.h"
#include "windows/window_control.h"
#include "windows/window_listing.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

using Handler = json (*)(Context&, const json&);

struct Method {
  std::string_view name;
  Handler handler;
  // Beyond the seed's table: its messages are the helper's own, and say the
  // step that works in their text.
  bool extension = false;
};

// Names are distinct, so the order decides nothing but the cost of a lookup.
const std::array kMethods{
    Method{"hello", [](Context& c, const json&) { return hello(c); }},
    Method{"permissions", [](Context& c, const json&) { return permissions(c); }},
    Method{"requestPermissions", requestPermissions},
    Method{"apps", [](Context& c, const json&) { return apps(c); }},
    Method{"windows", windows},
    Method{"screenshot", screenshot},
    Method{"displays", [](Context& c, const json&) { return displays(c); }},
    Method{"axTree", axTree},
    Method{"axAction", axAction},
    Method{"input", input},
    Method{"open", openApp},
    Method{"frontmost", [](Context& c, const json&) { return frontmost(c); }},
    Method{"activate", activate},
    Method{"idle", [](Context& c, const json&) { return idle(c); }},
    Method{"pointVisible", pointVisible},
    Method{"clipboardRead", [](Context& c, const json&) { return clipboardRead(c); }},
    Method{"clipboardWrite", clipboardWrite},
    // Extensions beyond the seed's table.
    Method{"cursor", [](Context& c, const json&) { return cursor(c); }, true},
    Method{"snapshot", snapshot, true},
    Method{"find", find, true},
    Method{"waitFor", waitFor, true},
    Method{"windowAction", windowAction, true},
    Method{"markedScreenshot", markedScreenshot, true},
};

}  // namespace

bool waitsOnDesktop(std::string_view method) { return method == "waitFor"; }

namespace {

// A wait as `handle` runs its method: only on a desktop, and with the
// method's failures worded as an extension's are.
class MethodWait final : public PendingWait {
 public:
  MethodWait(const Context& context, std::unique_ptr<PendingWait> wait, std::exception_ptr refused)
      : context_(context), wait_(std::move(wait)), refused_(refused) {}

  std::optional<json> look() override {
    if (!started_) {
      started_ = true;
      if (auto why = context_.platform.system().desktopUnavailable()) throw HelperError("failed", *why);
      if (refused_ != nullptr) std::rethrow_exception(refused_);
      wait_->setWake(wake());
    }
    try {
      return wait_->look();
    } catch (const HelperError& e) {
      if (!e.step()) throw;
      throw HelperError(e.code(), e.messageWithStep(), e.grant());
    }
  }
  Clock::time_point due() override { return wait_ && started_ ? wait_->due() : Clock::now(); }
  std::optional<Sharing> sharing() const override { return wait_ ? wait_->sharing() : std::nullopt; }

 private:
  Context context_;
  std::unique_ptr<PendingWait> wait_;
  std::exception_ptr refused_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<PendingWait> beginWait(const Context& context, const std::string& method, const json& params) {
  try {
    if (method != "waitFor") throw HelperError("unsupported", "unknown method " + method);
    return std::make_unique<MethodWait>(context, beginWaitFor(context, params), nullptr);
  } catch (...) {
    return std::make_unique<MethodWait>(context, nullptr, std::current_exception());
  }
}

std::string tooManyWaits(std::size_t most) {
  return std::to_string(most) + " waits are under way, the most there can be: ask again once one has ended";
}

namespace {

// Acting requests may ask what their action changed ("observe": true).
bool observable(std::string_view method) { return method == "axAction" || method == "input"; }

json observed(Context& context, const std::string& method, const json& params, Handler handler) {
  const json* flag = member(params, "observe");
  if (flag == nullptr) return handler(context, params);
  if (!flag->is_boolean()) throw HelperError("failed", "\"observe\" must be true or false");
  // The acting methods read only their own parameters, so "observe" is left
  // in place: copying the parameters would copy whatever the host nested.
  if (!flag->get<bool>()) return handler(context, params);
  // Text an input types is looked for in its field once typed.
  std::optional<std::string> typed;
  if (method == "input")
    if (const json* event = member(params, "event"); event != nullptr && event->is_object())
      if (auto t = event->find("type"); t != event->end() && *t == "text")
        if (auto text = event->find("text"); text != event->end() && text->is_string()) typed = text->get<std::string>();
  Observation observation(context, actedWindow(context, method, params), std::move(typed));
  json result = handler(context, params);
  if (!result.is_object()) return result;
  result["observation"] = observation.finish();
  return result;
}

}  // namespace

platform::LaunchOutcome launch(Context& context, const json& params) { return launchApp(context, params); }

json hello(Context& context) {
  json out{{"platform", context.platform.system().platformName()},
           {"version", context.state.VERSION},
           {"background", true}};
  // The key is left out, not set to null, when there is no session name.
  if (auto session = context.platform.system().sessionName()) out["session"] = *session;
  return out;
}

json handle(Context& context, const std::string& method, const json& params) {
  for (const Method& m : kMethods) {
    if (m.name != method) continue;
    // Without a desktop every answer but hello's would be made up.
    if (method != "hello") {
      if (auto why = context.platform.system().desktopUnsupported()) throw HelperError("unsupported", *why);
      if (auto why = context.platform.system().desktopUnavailable()) throw HelperError("failed", *why);
    }
    if (observable(method)) return observed(context, method, params, m.handler);
    if (!m.extension) return m.handler(context, params);
    try {
      return m.handler(context, params);
    } catch (const HelperError& e) {
      if (!e.step()) throw;
      throw HelperError(e.code(), e.messageWithStep(), e.grant());
    }
  }
  throw HelperError("unsupported", "unknown method " + method);
}

}  // namespace deskhand
