#pragma once
// The walk behind every view of a window's tree: a flat, depth-annotated
// list of the elements that show something (a name, a value, an action),
// read a level at a time within budgets, each with its element.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// Ceilings that hold whatever budgets the host sends, so that a platform
// reporting endless children (a cycle, a chain without end) cannot make one
// request take unbounded memory. Reaching one ends the walk as truncated.
constexpr std::int64_t kWalkNodeCeiling = 100000;
constexpr std::int64_t kWalkVisitCeiling = 2000000;

struct WalkOptions {
  std::int64_t depth = 25;
  std::int64_t maxNodes = 400;
  // Each node's "states" (focused, selected, expanded or collapsed, checked
  // or unchecked) and its description are read besides.
  bool states = false;
};

struct WalkResult {
  // Each with "ref" (the window's position ref), "role", "depth" and what
  // it has of "name", "value", "actions", "secure", "disabled", "states".
  nlohmann::json nodes = nlohmann::json::array();
  std::vector<platform::Element> shown;  // the nodes' elements, in order
  // Where each node's element stands, for the transient ones (see
  // StableRefs): what tells them when their handles do not.
  std::vector<std::optional<Placement>> placements;
  std::vector<std::optional<std::string>> descriptions;  // with states: each node's description
  // With states, for the names by layout: what a relation says labels each
  // node (when its name is another), and whether its value was its name
  // (then left out).
  std::vector<std::optional<std::string>> labels;
  std::vector<bool> valueIsName;
  bool truncated = false;
  // Something inside the tree could not be read (it timed out or failed):
  // the list is not the whole tree, though the walk went on.
  bool incomplete = false;
  // The code of the window's own children when they could not be had.
  std::int32_t rootFailure = platform::ax::kSuccess;
};

// Raises the error for a window whose tree could not be had at all (the
// walk's rootFailure): never an empty list, which a host would take for an
// empty window.
[[noreturn]] void throwUnreadable(Context& context, platform::WindowNumber window, std::int32_t code);

WalkResult walkTree(Context& context, platform::WindowNumber window, const platform::Element& root,
                    const WalkOptions& options);

// Reads the frames of the nodes at `which` (all when absent), in batches:
// placing an element on screen is what costs an application most, so it is
// asked only of what is shown. A node without one has none.
void readFrames(Context& context, WalkResult& walk, const std::vector<std::size_t>* which = nullptr);

// Adds "filled" or "empty" to the states of the secure fields among `which`
// (all when absent): their length, never their text.
void readSecureFill(Context& context, WalkResult& walk, const std::vector<std::size_t>* which = nullptr);

// The stable ref of the walk's node `at`.
std::string stableRefOf(Context& context, const WalkResult& walk, std::size_t at, platform::WindowNumber window);

}  // namespace deskhand
