#pragma once
// AT-SPI's roles and action names in the platform's vocabulary (the table
// docs/protocol.md shows host authors), and back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace deskhand::atspi {

struct RoleName {
  const char* role;
  const char* subrole;  // null: none
};

// The role of an object with that AT-SPI role and those states (editable and
// multi-line objects take other roles).
RoleName roleOf(std::uint32_t atspiRole, bool editable, bool multiLine);

// The platform's names of an object's actions, given its AT-SPI action names
// (in index order) and whether it can be scrolled to; each name once.
std::vector<std::string> actionNamesOf(const std::vector<std::string>& atspiActions, bool scrollable);

// Whether the helper knows that AT-SPI action name (as GetName gives it).
bool knownActionName(const std::string& name);

// The index of the AT-SPI action that carries out a platform action
// ("AXPress", "AXShowMenu"); absent when the object has none.
std::optional<int> actionIndexFor(const std::string& action, const std::vector<std::string>& atspiActions);

// The index of the action that expands or collapses the object; absent when none.
std::optional<int> expandActionIndex(const std::vector<std::string>& atspiActions);

}  // namespace deskhand::atspi
