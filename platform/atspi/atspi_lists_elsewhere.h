#pragma once
// A combo box's list that its toolkit pops up elsewhere, with nothing
// linking the two. Gecko shows a page's select's list as an object of the
// browser's own window: a combo box of no place, expanded, holding a menu
// named by the choice, whose items are the select's options; the page's
// select never says that it is expanded, and no relation leads from one to
// the other. The toolkit builds the list from the select and hangs it from
// the select's edge (below it, or above it where there is no room), so the
// list is the select's when it shows the select's choice and options and
// hangs from its edge. A list that shows the one but not the other (the
// page moved under an open list; another select with the same options) may
// be the select's or not: its state is not known, and never guessed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/atspi_nodes.h"

namespace deskhand::atspi {

struct ListElsewhere {
  std::string holder;              // the combo box of no place that holds the list
  std::string name;                // the list's name: the choice it shows
  std::int32_t itemCount = -1;     // as the list says
  std::vector<std::string> items;  // the first items' names, in order
  std::optional<platform::Rect> extents;
};

// The lists that show so in the application's windows (among the children
// of its top-levels). None in the common case, for the price of one level's
// states.
std::vector<ListElsewhere> listsElsewhere(Application& app);

// Whether a node may be a combo box whose list pops up elsewhere: the
// toolkit does so, and it is a combo box without text that can expand and
// does not say that it has.
bool mayListElsewhere(const Node& node, const ToolkitTraits& traits);

struct ListTie {
  ListState state = ListState::Closed;
  // The holder of the list that is (Open) or may be (Unknown) the combo box's.
  std::string holder;
};

// The state of the list of the combo box at `path`, by the lists that show.
ListTie listOf(Application& app, const std::string& path, const std::vector<ListElsewhere>& lists);

// Whether the lists' holders include the object at `path`.
bool holdsListElsewhere(const std::vector<ListElsewhere>& lists, const std::string& path);

// Marks the nodes read (at `paths`) that hold a list shown elsewhere, and
// gives the combo boxes whose list may show elsewhere their list's state.
// Nothing is asked of an application whose toolkit does not pop lists up so,
// nor where no combo box was read.
void noteListsElsewhere(Application& app, const std::vector<std::string>& paths, std::vector<Node>& nodes);

}  // namespace deskhand::atspi
