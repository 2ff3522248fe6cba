#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// Runs the handler of a method and gives its result, or passes on its failure.
// An unknown method fails with "unsupported".
nlohmann::json handle(Context& context, const std::string& method, const nlohmann::json& params);

nlohmann::json hello(Context& context);

}  // namespace deskhand
