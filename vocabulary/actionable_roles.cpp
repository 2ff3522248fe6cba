/*
 * Builds a new set of accessibility role names on each call; matching is exact, so "AXButton" is
 * found but "axbutton" or "button" is not.
 */
#include "vocabulary/actionable_roles.h"

namespace deskhand {

std::unordered_set<std::string> makeActionableRoles() {
  return {"AXButton",   "AXTextField",   "AXTextArea",  "AXCheckBox",     "AXRadioButton",
          "AXPopUpButton", "AXComboBox", "AXMenuItem",  "AXMenuButton",   "AXLink",
          "AXSlider",   "AXTabGroup",    "AXTab",       "AXRow",          "AXCell",
          "AXSearchField", "AXDisclosureTriangle", "AXIncrementor", "AXColorWell",
          "AXSegmentedControl"};
}

}  // namespace deskhand
