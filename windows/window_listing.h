#pragma once
#include <set>

#include <nlohmann/json.hpp>

#include "server/context.h"

namespace deskhand {

// The method `windows`: ordinary windows of regular applications, front to back.
nlohmann::json windows(Context& context, const nlohmann::json& params);
std::set<platform::WindowNumber> focusedWindowIDs(Context& context);
std::set<platform::WindowNumber> minimizedWindowIDs(Context& context);

}  // namespace deskhand
