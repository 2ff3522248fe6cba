#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `axTree`: a flat, depth-annotated snapshot of one window's
// accessibility tree in which every shown element carries a reference.
nlohmann::json axTree(Context& context, const nlohmann::json& params);

// Ceilings that hold whatever budgets the host sends, so that a platform
// reporting endless children (a cycle, a chain without end) cannot make one
// request take unbounded memory. Reaching one ends the walk as truncated.
constexpr std::int64_t kWalkNodeCeiling = 100000;
constexpr std::int64_t kWalkVisitCeiling = 2000000;

}  // namespace deskhand
