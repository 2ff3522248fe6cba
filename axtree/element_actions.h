#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `axAction`: press, showMenu, focus, setValue, expand, collapse or
// scrollIntoView on the element behind a reference.
nlohmann::json axAction(Context& context, const nlohmann::json& params);

}  // namespace deskhand
