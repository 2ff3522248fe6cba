#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `waitFor`: until a window appears or goes, an element appears,
// goes or reaches a state, or a window's tree stops changing. It looks again
// when the desktop says something changed (the application's accessibility
// events, the window list's changes), never on a clock, except where the
// desktop says nothing: then every 250 ms.
nlohmann::json waitFor(Context& context, const nlohmann::json& params);

}  // namespace deskhand
