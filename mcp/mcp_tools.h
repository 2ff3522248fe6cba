#pragma once
// The tools an agent sees: each a thin mapping onto one of the helper's
// methods. Its arguments become the method's parameters (the method checks
// them, as it does for the line protocol), and the method's answer becomes
// content a model reads: text, an image, and structured content where the
// tool declares its schema.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand::mcp {

// The tools/list result, built once: with titles and output schemas (from
// protocol 2025-06-18 on) or without.
const std::string& toolListJson(bool structured = true);

// Whether a tool of that name exists.
bool knownTool(std::string_view name);

// The method a tool calls (empty for none).
std::string_view toolMethod(std::string_view name);

// A failed call's result, as callTool gives it for a method's failure.
std::string toolFailure(std::string_view code, std::string_view message);

// Runs a tool: the CallToolResult's JSON text, or none when the answer holds
// what JSON cannot carry. Arguments the tool's input schema does
// not allow are refused before anything is done. A method's failure is a
// result with "isError": true (the model can read it and try otherwise),
// never thrown. `structured`: the protocol spoken has structured content
// (2025-06-18 on); it is given only by tools that declare an output schema.
std::optional<std::string> callTool(Context& context, std::string_view name,
                                    nlohmann::json arguments, bool structured = true);

// The same call in two halves, for a tool whose method is driven apart
// (a wait): the method and its parameters, or the call's result at once
// (an argument refused); then the result from what the method answered or
// threw.
struct PreparedCall {
  std::size_t tool;
  std::string_view method;
  nlohmann::json params;
};
std::variant<PreparedCall, std::optional<std::string>> prepareCall(std::string_view name, nlohmann::json arguments);
std::optional<std::string> finishCall(const PreparedCall& call, std::optional<nlohmann::json> answer,
                                      std::exception_ptr failed, bool structured);

}  // namespace deskhand::mcp
