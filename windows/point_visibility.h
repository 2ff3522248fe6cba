#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `pointVisible`: is the window the one seen at the point, once the
// host's and this process's own windows are set aside?
nlohmann::json pointVisible(Context& context, const nlohmann::json& params);

}  // namespace deskhand
