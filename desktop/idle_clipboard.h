/*
 * Idle time and clipboard text as JSON answers, each behind a capability check.
 */
#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

nlohmann::json idle(Context& context);
nlohmann::json clipboardRead(Context& context);
nlohmann::json clipboardWrite(Context& context, const nlohmann::json& params);

}  // namespace deskhand
