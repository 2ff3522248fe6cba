#pragma once
#include <string>
#include <unordered_set>

namespace deskhand {

// Roles the tree snapshot always shows, named or not: the controls a host acts on.
std::unordered_set<std::string> makeActionableRoles();

}  // namespace deskhand
