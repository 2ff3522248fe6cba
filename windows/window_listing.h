#pragma once
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `windows`: ordinary windows of regular applications, front to back.
nlohmann::json windows(Context& context, const nlohmann::json& params);
// Both sets cover the given regular applications (one reading of them serves
// the whole listing).
std::set<platform::WindowNumber> focusedWindowIDs(Context& context,
                                                  const std::vector<platform::RunningApplication>& regular);
std::set<platform::WindowNumber> minimizedWindowIDs(Context& context,
                                                    const std::vector<platform::RunningApplication>& regular);

}  // namespace deskhand
