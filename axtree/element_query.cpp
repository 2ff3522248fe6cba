/*
 * Reads search criteria from a request and tests a walk's nodes against them. readQuery lowercases
 * the wanted role and texts once, so matches has to lowercase only the node's own text. A
 * criterion left out constrains nothing, and those given must all hold for a node to match.
 */
#include "axtree/element_query.h"

#include <array>
#include <string_view>

#include "text/graphemes.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

// The refusal in readQuery spells out the same words by hand, so a word added here has to be added
// there too.
constexpr std::array kStates{"enabled", "disabled", "focused",   "selected", "expanded", "collapsed",
                             "checked", "unchecked", "filled",   "empty"};

// Both strings must already be lower-cased. With "save" wanted, "save as" fits as a part but not
// exactly.
bool fits(const std::string& wanted, const std::string& lowered, bool exact) {
  return exact ? lowered == wanted : lowered.find(wanted) != std::string::npos;
}

bool fitsText(const std::optional<std::string>& wanted, const json& node, const char* key, bool exact) {
  if (!wanted) return true;
  auto it = node.find(key);
  return it != node.end() && it->is_string() && fits(*wanted, unicodeLowercase(it->get_ref<const std::string&>()), exact);
}

// A node without "disabled" counts as enabled. These two words are settled by that flag alone; the
// others are looked up in the node's "states" list, and a node without such a list has none of
// them.
bool hasState(const json& node, const std::string& state) {
  const bool disabled = node.value("disabled", false);
  if (state == "enabled") return !disabled;
  if (state == "disabled") return disabled;
  auto states = node.find("states");
  if (states == node.end() || !states->is_array()) return false;
  for (const auto& s : *states)
    if (s == state) return true;
  return false;
}

std::optional<std::string> loweredText(const json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  // Empty text is refused because, as a part, it would be found in every string.
  if (!it->is_string() || it->get_ref<const std::string&>().empty())
    throw HelperError("failed", std::string("\"") + key + "\" must be non-empty text");
  return unicodeLowercase(it->get_ref<const std::string&>());
}

}  // namespace

bool knownState(const std::string& word) {
  for (const char* s : kStates)
    if (word == s) return true;
  return false;
}

bool ElementQuery::matches(const json& node, const std::optional<std::string>& description) const {
  if (role && node.value("role", std::string()) != *role) return false;
  if (!fitsText(name, node, "name", exact) || !fitsText(value, node, "value", exact)) return false;
  if (text) {
    // One fit among name, value and description is enough. The description comes apart from the
    // node, so it is lower-cased here.
    bool any = fitsText(text, node, "name", exact) || fitsText(text, node, "value", exact);
    if (!any && description) any = fits(*text, unicodeLowercase(*description), exact);
    if (!any) return false;
  }
  return !state || hasState(node, *state);
}

ElementQuery readQuery(const json& params) {
  ElementQuery q;
  if (auto role = loweredText(params, "role")) {
    // "AXButton" names the same role as "button".
    q.role = role->rfind("ax", 0) == 0 ? role->substr(2) : *role;
  }
  q.name = loweredText(params, "name");
  q.value = loweredText(params, "value");
  q.text = loweredText(params, "text");
  if (auto it = params.find("exact"); it != params.end()) {
    if (!it->is_boolean()) throw HelperError("failed", "\"exact\" must be true or false");
    q.exact = it->get<bool>();
  }
  if (auto it = params.find("state"); it != params.end()) {
    if (!it->is_string() || !knownState(it->get<std::string>()))
      throw HelperError("failed", "\"state\" must be one of enabled, disabled, focused, selected, expanded, collapsed, "
                                  "checked, unchecked, filled, empty");
    q.state = it->get<std::string>();
  }
  // A state or "exact" only narrows a search and does not count as something to look for.
  if (!q.role && !q.name && !q.value && !q.text)
    throw HelperError("failed", "say what to look for: \"role\", \"name\", \"value\" or \"text\"");
  return q;
}

}  // namespace deskhand
