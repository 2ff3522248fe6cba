#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `displays`: every display, the main one first.
nlohmann::json displays(Context& context);

}  // namespace deskhand
