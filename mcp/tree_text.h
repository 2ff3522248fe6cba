#pragma once
// A window's snapshot as text a model reads cheaply: one line per node,
// indented by depth, e.g.
//   w4127.3 button "OK" @100,80 60x24 [press]
//     w4127.4 textfield "Name" = "Alice" @170,80 200x24 [focus]
#include <string>

#include <nlohmann/json.hpp>

namespace deskhand::mcp {

// From the result of a snapshot ({"nodes": [...], "truncated": bool}).
std::string treeText(const nlohmann::json& snapshot);

}  // namespace deskhand::mcp
