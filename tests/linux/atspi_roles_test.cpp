// The AT-SPI vocabulary's translation: roles by state, action names both ways.
#include <gtest/gtest.h>

#include "platform/atspi/atspi_roles.h"

namespace deskhand::atspi {
namespace {

TEST(AtspiRoles, RolesDependOnTheStatesThatChangeThem) {
  struct Case {
    std::uint32_t role;
    bool editable, multiLine;
    const char* expected;
    const char* subrole;
  } cases[] = {
      {43, false, false, "AXButton", nullptr},
      {40, true, false, "AXTextField", "AXSecureTextField"},
      {79, true, false, "AXTextField", nullptr},
      {61, true, true, "AXTextArea", nullptr},
      {11, false, false, "AXPopUpButton", nullptr},
      {11, true, false, "AXComboBox", nullptr},
      {62, false, false, "AXCheckBox", "AXToggle"},
      {16, false, false, "AXWindow", "AXDialog"},
      {9999, false, false, "AXUnknown", nullptr},
  };
  for (const auto& c : cases) {
    RoleName r = roleOf(c.role, c.editable, c.multiLine);
    EXPECT_STREQ(r.role, c.expected) << c.role;
    if (c.subrole == nullptr) {
      EXPECT_EQ(r.subrole, nullptr) << c.role;
    } else {
      EXPECT_STREQ(r.subrole, c.subrole) << c.role;
    }
  }
}

TEST(AtspiRoles, ActionsTranslateBothWays) {
  EXPECT_EQ(actionNamesOf({"click"}, false), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(actionNamesOf({"activate", "press", "show menu"}, true),
            (std::vector<std::string>{"AXPress", "AXShowMenu", "AXScrollToVisible"}));
  // Expanding is a write, not an action; unknown names are not listed.
  EXPECT_TRUE(actionNamesOf({"expand or contract", "edit"}, false).empty());
  // The best press-like action is the one pressed.
  EXPECT_EQ(actionIndexFor("AXPress", {"edit", "activate", "click"}), 2);
  EXPECT_EQ(actionIndexFor("AXShowMenu", {"click", "popup"}), 1);
  EXPECT_EQ(actionIndexFor("AXPress", {"edit"}), std::nullopt);
  EXPECT_EQ(expandActionIndex({"activate", "expand or contract"}), 1);
  // Web engines: check boxes are checked and unchecked, text inside a
  // button clicks its button; a context menu is not the object's menu.
  EXPECT_EQ(actionNamesOf({"check"}, false), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(actionNamesOf({"uncheck"}, false), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(actionNamesOf({"clickancestor"}, false), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(actionIndexFor("AXPress", {"clickancestor", "click"}), 1);
  EXPECT_TRUE(actionNamesOf({"showcontextmenu"}, false).empty());
  EXPECT_TRUE(knownActionName("toggle"));
  EXPECT_FALSE(knownActionName("Click"));  // GetActions' localised names are lower-cased first
}

}  // namespace
}  // namespace deskhand::atspi
