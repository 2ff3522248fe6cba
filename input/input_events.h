#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `input`: one click, move, scroll, drag, key press or typed text,
// in the foreground or to one window's process in the background.
nlohmann::json input(Context& context, const nlohmann::json& params);

// The clicks of one gesture stop here: a "count" in the millions would hold a
// worker for hours at 65 ms a click.
constexpr std::int64_t kMaxClicks = 100;

}  // namespace deskhand
