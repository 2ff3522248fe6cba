#pragma once
#include <nlohmann/json.hpp>

#include "axtree/tree_walk.h"
#include "vocabulary/context.h"

namespace deskhand {

// The method `axTree`: a flat, depth-annotated snapshot of one window's
// accessibility tree in which every shown element carries a reference.
nlohmann::json axTree(Context& context, const nlohmann::json& params);

}  // namespace deskhand
