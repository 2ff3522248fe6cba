#pragma once
// A window's snapshot as text a model reads cheaply: one line per node,
// indented by depth, e.g.
//   e3 button "OK" @100,80 60x24 [press]
//     e4 textfield "Name" = "Alice" focused @170,80 200x24 [press]
// and the answers of a search, a wait and an observation in the same lines.
#include <string>

#include <nlohmann/json.hpp>

namespace deskhand::mcp {

// From the result of a snapshot ({"nodes": [...], "truncated": bool}).
std::string treeText(const nlohmann::json& snapshot);

// From the result of find: each match's line, under the path of its ancestors.
std::string foundText(const nlohmann::json& found);

// From the result of waitFor.
std::string waitedText(const nlohmann::json& waited);

// From an acting request's "observation": what changed in its window.
std::string observationText(const nlohmann::json& observation);

// From a marked screenshot's "marks": each labelled element's line.
std::string marksText(const nlohmann::json& marks);

}  // namespace deskhand::mcp
