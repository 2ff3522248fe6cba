#pragma once
// Running applications: identifiers, the regular ones, and the methods
// `apps`, `open`, `frontmost` and `activate`.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

std::string appId(const platform::RunningApplication& app);
// Regular applications (activation policy 0) other than this process, in the workspace's order.
std::vector<platform::RunningApplication> regularApps(platform::Platform& platform);

nlohmann::json apps(Context& context);
nlohmann::json openApp(Context& context, const nlohmann::json& params);
// What `open` does, with what was launched (for a caller that waits for its
// window); throws as `open` fails.
platform::LaunchOutcome launchApp(Context& context, const nlohmann::json& params);
nlohmann::json frontmost(Context& context);
nlohmann::json activate(Context& context, const nlohmann::json& params);

}  // namespace deskhand
