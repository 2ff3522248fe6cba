#include "platform/atspi/atspi_showing.h"

namespace deskhand::atspi {

namespace {
constexpr std::uint32_t kComboBox = 11, kList = 31, kMenu = 33, kMenuBar = 34, kPopupMenu = 41, kColumnHeader = 57,
                        kRowHeader = 58, kToggleButton = 62, kWindow = 69;

// A menu button (GTK 3's is a toggle button whose children are its menu's
// items) that is pressed: its menu is up. Its items are then visible but
// not showing, since GTK 3 takes showing from the menu item the menu hangs
// from (often one in a menu bar that is never shown).
bool pressedMenuButton(const Node& node) { return node.role == kToggleButton && node.has(state::kChecked); }
}  // namespace

bool isMenu(const Node& node) { return node.role == kMenu || node.role == kPopupMenu; }

bool closedCombo(const Node& node) {
  return node.role == kComboBox && node.has(state::kExpandable) && !node.has(state::kExpanded);
}

bool popUpList(const Node& node) { return node.role == kList || isMenu(node) || node.role == kWindow; }

bool headerSection(const Node& node) { return node.role == kColumnHeader || node.role == kRowHeader; }

bool sectionPlaced(const std::optional<platform::Rect>& section, const std::optional<platform::Rect>& view) {
  if (!section) return false;
  if (!view) return true;
  return section->x < view->x + view->width && section->x + section->width > view->x &&
         section->y < view->y + view->height && section->y + section->height > view->y;
}

bool showsUnder(const Node& parent, Node& child, const std::string& childPath, const ToolkitTraits& traits) {
  if (child.status == Node::Status::Gone) return false;
  if (child.status != Node::Status::Read) return true;
  if (child.has(state::kDefunct)) return false;
  // A menu bar lies within its window, never pops up: one without an area
  // is not on screen, whatever its menus say (LibreOffice keeps one of its
  // own so, beside the toolkit's that shows).
  if (parent.role == kMenuBar && parent.noArea) return false;
  // A closed combo box's list, whatever its items say.
  if (closedCombo(parent) && popUpList(child)) return false;
  const bool selected = parent.selectedChild && *parent.selectedChild == childPath;
  // The menu a menu bar, or an open menu, names as selected is open; the
  // others are closed, unless they say otherwise.
  const bool opened = isMenu(child) && selected && (parent.openMenu || !isMenu(parent));
  // Only a menu bar's or a menu's selection names its open menu: a combo
  // box's (GTK 3) names the chosen item, and its menu is open all the same.
  child.closedMenu = isMenu(child) && (parent.role == kMenuBar || isMenu(parent)) &&
                     parent.implements("org.a11y.atspi.Selection") && !selected && !child.has(state::kSelected) &&
                     !child.has(state::kExpanded);
  if (child.has(state::kShowing)) {
    child.openMenu = opened;
    return true;
  }
  if (!child.has(state::kVisible)) return false;
  if (!traits.marksShowing) {
    // What such a toolkit does not lay out (a stack's or a notebook's
    // other pages) is not on screen, nor is anything inside it.
    if (child.offScreen) return false;
    child.openMenu = isMenu(child) || parent.openMenu;
    return true;
  }
  if (isMenu(child) && !traits.marksOpenMenusShowing) {
    child.openMenu = true;
    return true;
  }
  if (!parent.openMenu && !pressedMenuButton(parent)) return false;
  child.openMenu = opened;
  return true;
}

}  // namespace deskhand::atspi
