#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `screenshot`: a JPEG of a display, a window or a region of
// either, with its pixel size and the screen rectangle it shows.
nlohmann::json screenshot(Context& context, const nlohmann::json& params);

}  // namespace deskhand
