// What shows of a tree, by the toolkits' own states and traits.
#include <gtest/gtest.h>

#include "platform/atspi/atspi_showing.h"

namespace deskhand::atspi {
namespace {

constexpr std::uint32_t kPanel = 39, kMenuBar = 34, kMenu = 33, kMenuItem = 35, kComboBox = 11, kList = 31,
                        kText = 61, kToggleButton = 62, kLabel = 29;

Node node(std::uint32_t role, std::initializer_list<int> states) {
  Node n;
  n.status = Node::Status::Read;
  n.role = role;
  for (int s : states) n.states |= std::uint64_t{1} << s;
  return n;
}

TEST(AtspiShowing, WhatShowsByStatesAndTraits) {
  using namespace state;
  const ToolkitTraits usual;
  ToolkitTraits gtk4;
  gtk4.marksShowing = gtk4.marksOpenMenusShowing = false;
  Node openBar = node(kMenuBar, {kShowing, kVisible});
  openBar.interfaces = {"org.a11y.atspi.Selection"};
  openBar.selectedChild = "/edit";
  Node openMenu = node(kMenu, {kShowing, kVisible});
  openMenu.openMenu = true;
  // GTK 3's combo box: its selection names the chosen item, not its menu.
  Node gtk3Combo = node(kComboBox, {kShowing, kVisible});
  gtk3Combo.interfaces = {"org.a11y.atspi.Selection"};
  gtk3Combo.selectedChild = "/chosen";
  struct Case {
    const char* what;
    Node parent, child;
    const char* path;
    ToolkitTraits traits;
    bool shows, opens, closed = false;
  } cases[] = {
      {"showing", node(kPanel, {kShowing}), node(kPanel, {kShowing, kVisible}), "/a", usual, true, false},
      {"visible only: a hidden page", node(kPanel, {kShowing}), node(kPanel, {kVisible}), "/a", usual, false, false},
      {"neither", node(kPanel, {kShowing}), node(kPanel, {}), "/a", usual, false, false},
      {"gone", node(kPanel, {kShowing}), [] { Node n; n.status = Node::Status::Gone; return n; }(), "/a", usual, false,
       false},
      {"unanswered is kept: the tree is then known incomplete", node(kPanel, {kShowing}),
       [] { Node n; n.status = Node::Status::TimedOut; return n; }(), "/a", usual, true, false},
      {"defunct", node(kPanel, {kShowing}), node(kPanel, {kShowing, kVisible, kDefunct}), "/a", usual, false, false},
      {"GTK 4: visible is enough", node(kPanel, {kShowing}), node(kPanel, {kVisible}), "/a", gtk4, true, false},
      {"GTK 4: what is not laid out (a stack's other page) has no area", node(kPanel, {kShowing}),
       [] { Node n = node(kPanel, {kVisible}); n.offScreen = true; return n; }(), "/a", gtk4, false, false},
      {"GTK 4: a visible pop-over is open", node(kPanel, {kShowing}), node(kMenu, {kVisible}), "/a", gtk4, true, true},
      {"GTK 2: the menu bar's selected menu is open", openBar, node(kMenu, {kShowing, kVisible}), "/edit", usual, true,
       true},
      {"another menu of the bar is closed: its items are not read", openBar, node(kMenu, {kShowing, kVisible}), "/file",
       usual, true, false, true},
      {"unless it says it is selected", openBar, node(kMenu, {kShowing, kVisible, kSelected}), "/file", usual, true,
       false, false},
      {"GTK 2: a visible item of an open menu shows", openMenu, node(kMenuItem, {kVisible}), "/undo", usual, true, false},
      {"a visible item of a closed menu does not", node(kMenu, {kShowing, kVisible}), node(kMenuItem, {kVisible}), "/undo",
       usual, false, false},
      {"a closed combo box's list, whatever it says", node(kComboBox, {kShowing, kExpandable}),
       node(kList, {kShowing, kVisible}), "/list", usual, false, false},
      {"an open combo box's list", node(kComboBox, {kShowing, kExpandable, kExpanded}), node(kList, {kShowing, kVisible}),
       "/list", usual, true, false},
      {"a closed combo box's text field", node(kComboBox, {kShowing, kExpandable}), node(kText, {kShowing, kVisible}),
       "/text", usual, true, false},
      {"GTK 3: a combo box's showing menu is read, whatever its selection names", gtk3Combo,
       node(kMenu, {kShowing, kVisible}), "/menu", usual, true, false, false},
      {"GTK 3: a pressed menu button's visible items show", node(kToggleButton, {kShowing, kChecked}),
       node(kMenuItem, {kVisible}), "/export", usual, true, false},
      {"a menu button not pressed: its visible items do not", node(kToggleButton, {kShowing}),
       node(kMenuItem, {kVisible}), "/export", usual, false, false},
      {"a pressed menu button's hidden item does not", node(kToggleButton, {kShowing, kChecked}), node(kMenuItem, {}),
       "/export", usual, false, false},
      {"a menu bar without an area shows none of its menus",
       [] { Node n = node(kMenuBar, {kShowing, kVisible}); n.noArea = true; return n; }(),
       node(kMenu, {kShowing, kVisible}), "/file", usual, false, false},
      {"a menu bar with one does", [] { Node n = node(kMenuBar, {kShowing, kVisible}); n.extents = platform::Rect{0, 19, 1920, 25}; return n; }(),
       node(kMenu, {kShowing, kVisible}), "/file", usual, true, false},
      {"a pressed toggle button's label shows as it says", node(kToggleButton, {kShowing, kChecked}),
       node(kLabel, {kShowing, kVisible}), "/label", usual, true, false},
  };
  for (auto& c : cases) {
    Node child = c.child;
    EXPECT_EQ(showsUnder(c.parent, child, c.path, c.traits), c.shows) << c.what;
    EXPECT_EQ(child.openMenu, c.opens) << c.what;
    EXPECT_EQ(child.closedMenu, c.closed) << c.what;
  }
}

}  // namespace
}  // namespace deskhand::atspi
