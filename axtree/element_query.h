#pragma once
// What a search or a wait looks for among a window's elements: its role, and
// text in its name, value or description, matched ignoring case (as a part,
// or exactly); optionally a state it must be in.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace deskhand {

struct ElementQuery {
  std::optional<std::string> role;  // the short role ("button"), lower-cased
  std::optional<std::string> name, value, text;  // lower-cased
  bool exact = false;
  // A state word ("checked", "focused"…, or "enabled"/"disabled"); absent: any.
  std::optional<std::string> state;

  // Whether a node of a walk (with its description) matches.
  bool matches(const nlohmann::json& node, const std::optional<std::string>& description) const;
};

// Reads the query from a request's parameters; throws "failed" naming a
// parameter that is not what it must be, or when nothing is asked for.
ElementQuery readQuery(const nlohmann::json& params);

// The words a query's state may be.
bool knownState(const std::string& word);

}  // namespace deskhand
