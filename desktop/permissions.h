#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

nlohmann::json permissions(Context& context);
nlohmann::json requestPermissions(Context& context, const nlohmann::json& params);
// Opens the privacy section named by the anchor, on the main thread, without waiting.
void openSettings(Context& context, std::string_view anchor);

}  // namespace deskhand
