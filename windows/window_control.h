#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `windowAction`: moves, resizes, minimizes, restores, raises or
// closes a window through its accessibility element (the window manager's
// own requests behind it), and reads the window back to confirm.
nlohmann::json windowAction(Context& context, const nlohmann::json& params);

}  // namespace deskhand
