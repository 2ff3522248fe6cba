#pragma once
// Which children of an object are part of what a person sees. What does not
// show (a closed menu's items, a hidden panel, a background tab's page, the
// pop-up list of a closed combo box) is left out with everything below it:
// it is never read further, so it costs the application nothing and takes
// nothing from a snapshot's budget.
//
// Showing is AT-SPI's SHOWING state. Toolkits that show things without
// saying so are known by their traits and their own states, never by an
// application's name:
// - a toolkit that marks only its windows showing (GTK 4) has what is
//   visible on screen, and its closed menus out of the tree: a visible menu
//   is open. What it does not lay out is visible all the same (a stack's
//   pages other than its visible child, a notebook's other pages): it has
//   no area, or keeps the place it had when last shown, where a sibling
//   now is and only that sibling is found by pointing there (see
//   offScreen);
// - GTK 2 marks the items of an open menu visible but not showing: a menu is
//   open when its menu bar (or the menu it hangs from) names it as the
//   selected child, and what is visible inside an open menu shows;
// - GTK 3 takes a menu item's showing from the menu item its menu hangs
//   from: the menu a pressed menu button (a toggle button whose children
//   are its menu's items) pops up from a menu bar that is never shown has
//   its items visible only, and they show. A combo box's selection names
//   its chosen item, never its open menu;
// - a menu bar without an area is not on screen, nor are its menus (it
//   never pops up).
#include <string>

#include "platform/atspi/atspi_nodes.h"

namespace deskhand::atspi {

// Whether `child` (at `childPath`), read under `parent`, shows. Marks it
// `openMenu` when it is a menu that is open by the rules above. A child that
// could not be read is kept: the reader of the tree is to know that part of
// it is missing.
bool showsUnder(const Node& parent, Node& child, const std::string& childPath, const ToolkitTraits& traits);

// Whether the node is a menu or a pop-up menu.
bool isMenu(const Node& node);

// A combo box whose pop-up list is known to be closed: it says it can expand
// and is not expanded. (A combo box that does not say is asked where its
// list is: see listPlaced in the reader.)
bool closedCombo(const Node& node);
// Whether a child of a combo box is its pop-up list (or menu).
bool popUpList(const Node& node);

// Whether the node is a table's column or row header section.
bool headerSection(const Node& node);
// Whether a header section that says it shows does: a toolkit (Qt 5) marks
// the sections it hides, and those scrolled out of the view, showing; they
// have no area, or lie outside the view's (`view`, when it is placed).
bool sectionPlaced(const std::optional<platform::Rect>& section, const std::optional<platform::Rect>& view);

}  // namespace deskhand::atspi
