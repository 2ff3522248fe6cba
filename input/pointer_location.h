#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `cursor` (an extension): where the pointer is, in global points.
nlohmann::json cursor(Context& context);

}  // namespace deskhand
