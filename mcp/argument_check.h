#pragma once
// Checks a tool's arguments against its input schema before anything is
// done: an argument the schema does not allow is refused by name, never
// ignored (a model that sent "control" must not be told Ctrl was held).
//
// The schema keywords understood are those the tools' schemas use: type (a
// name or a list of names), properties, required, additionalProperties
// (false), enum, items, minimum, maximum, and pattern in the one form the
// schemas use, a whole text of one character class (^[0-9]+$). Anything
// else is a fault of the schema, caught when the checker is built.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace deskhand::mcp {

class ArgumentCheck {
 public:
  // Throws std::invalid_argument for a schema that uses what is not understood.
  explicit ArgumentCheck(const nlohmann::json& schema);

  // What is wrong with the arguments, naming the argument (`modifiers[0]`,
  // `region.w`), or nothing when they fit the schema.
  std::optional<std::string> problem(const nlohmann::json& arguments) const;

 private:
  void learn(const nlohmann::json& schema);
  std::optional<std::string> check(const nlohmann::json& schema, const nlohmann::json& value,
                                   const std::string& where) const;

  nlohmann::json schema_;
};

}  // namespace deskhand::mcp
