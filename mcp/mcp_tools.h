#pragma once
// The tools an agent sees: each a thin mapping onto one of the helper's
// methods. Its arguments become the method's parameters (the method checks
// them, as it does for the line protocol), and the method's answer becomes
// content a model reads: text, an image, structured content.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand::mcp {

// The tools/list result, built once.
const std::string& toolListJson();

// Whether a tool of that name exists.
bool knownTool(std::string_view name);

// Runs a tool: the CallToolResult. A method's failure is a result with
// "isError": true (the model can read it and try otherwise), never thrown.
nlohmann::json callTool(Context& context, std::string_view name, nlohmann::json arguments);

}  // namespace deskhand::mcp
