#include "platform/atspi/atspi_roles.h"

#include <algorithm>
#include <unordered_map>

namespace deskhand::atspi {

namespace {

// AT-SPI role number → the platform's role (and subrole).
const std::unordered_map<std::uint32_t, RoleName>& roleTable() {
  static const std::unordered_map<std::uint32_t, RoleName> table = {
      {2, {"AXWindow", "AXDialog"}},          // alert
      {3, {"AXImage", nullptr}},              // animation
      {5, {"AXGroup", nullptr}},              // calendar
      {7, {"AXCheckBox", nullptr}},           // check box
      {8, {"AXMenuItem", nullptr}},           // check menu item
      {9, {"AXColorWell", nullptr}},          // color chooser
      {10, {"AXButton", nullptr}},            // column header
      {11, {"AXPopUpButton", nullptr}},       // combo box (editable: AXComboBox)
      {15, {"AXSlider", nullptr}},            // dial
      {16, {"AXWindow", "AXDialog"}},         // dialog
      {18, {"AXGroup", nullptr}},             // drawing area
      {20, {"AXGroup", nullptr}},             // filler
      {23, {"AXWindow", "AXStandardWindow"}}, // frame
      {26, {"AXImage", nullptr}},             // icon
      {27, {"AXImage", nullptr}},             // image
      {29, {"AXStaticText", nullptr}},        // label
      {31, {"AXList", nullptr}},              // list
      {32, {"AXRow", nullptr}},               // list item
      {33, {"AXMenu", nullptr}},              // menu
      {34, {"AXMenuBar", nullptr}},           // menu bar
      {35, {"AXMenuItem", nullptr}},          // menu item
      {37, {"AXTab", nullptr}},               // page tab
      {38, {"AXTabGroup", nullptr}},          // page tab list
      {39, {"AXGroup", nullptr}},             // panel
      {40, {"AXTextField", "AXSecureTextField"}},  // password text
      {41, {"AXMenu", nullptr}},              // popup menu
      {42, {"AXProgressIndicator", nullptr}}, // progress bar
      {43, {"AXButton", nullptr}},            // push button
      {44, {"AXRadioButton", nullptr}},       // radio button
      {45, {"AXMenuItem", nullptr}},          // radio menu item
      {47, {"AXCell", nullptr}},              // row header
      {48, {"AXScrollBar", nullptr}},         // scroll bar
      {49, {"AXScrollArea", nullptr}},        // scroll pane
      {50, {"AXSplitter", nullptr}},          // separator
      {51, {"AXSlider", nullptr}},            // slider
      {52, {"AXIncrementor", nullptr}},       // spin button
      {53, {"AXSplitGroup", nullptr}},        // split pane
      {54, {"AXGroup", nullptr}},             // status bar
      {55, {"AXTable", nullptr}},             // table
      {56, {"AXCell", nullptr}},              // table cell
      {57, {"AXButton", nullptr}},            // table column header
      {58, {"AXCell", nullptr}},              // table row header
      {59, {"AXMenuItem", nullptr}},          // tearoff menu item
      {60, {"AXTextArea", nullptr}},          // terminal
      {61, {"AXTextField", nullptr}},         // text (multi-line: AXTextArea)
      {62, {"AXCheckBox", "AXToggle"}},       // toggle button
      {63, {"AXToolbar", nullptr}},           // tool bar
      {64, {"AXHelpTag", nullptr}},           // tool tip
      {65, {"AXOutline", nullptr}},           // tree
      {66, {"AXOutline", nullptr}},           // tree table
      {69, {"AXWindow", "AXStandardWindow"}}, // window
      {71, {"AXGroup", nullptr}},             // header
      {72, {"AXGroup", nullptr}},             // footer
      {73, {"AXStaticText", nullptr}},        // paragraph
      {75, {"AXApplication", nullptr}},       // application
      {76, {"AXComboBox", nullptr}},          // autocomplete
      {79, {"AXTextField", nullptr}},         // entry (multi-line: AXTextArea)
      {81, {"AXStaticText", nullptr}},        // caption
      {82, {"AXGroup", nullptr}},             // document frame
      {83, {"AXHeading", nullptr}},           // heading
      {85, {"AXGroup", nullptr}},             // section
      {87, {"AXGroup", nullptr}},             // form
      {88, {"AXLink", nullptr}},              // link
      {90, {"AXRow", nullptr}},               // table row
      {91, {"AXRow", nullptr}},               // tree item
      {94, {"AXTextArea", nullptr}},          // document text
      {95, {"AXWebArea", nullptr}},           // document web
      {98, {"AXList", nullptr}},              // list box
      {99, {"AXGroup", nullptr}},             // grouping
      {101, {"AXGroup", nullptr}},            // notification
      {102, {"AXGroup", nullptr}},            // info bar
      {103, {"AXLevelIndicator", nullptr}},   // level bar
      {109, {"AXGroup", nullptr}},            // article
      {110, {"AXGroup", nullptr}},            // landmark
      {116, {"AXStaticText", nullptr}},       // static
      {129, {"AXMenuButton", nullptr}},       // push button menu
  };
  return table;
}

// AT-SPI action names (as GetName gives them) that press an object, best first.
// Gecko's radio buttons and a page's list options offer only "select".
const char* const kPressNames[] = {"click", "press", "activate", "toggle", "check", "uncheck", "jump", "open",
                                    "clickancestor", "select"};
const char* const kMenuNames[] = {"show menu", "showmenu", "popup", "menu"};
const char* const kExpandNames[] = {"expand or contract", "expand or collapse", "expand", "collapse"};

template <std::size_t N>
std::optional<int> firstOf(const char* const (&names)[N], const std::vector<std::string>& actions) {
  for (const char* name : names)
    for (std::size_t i = 0; i < actions.size(); ++i)
      if (actions[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace

RoleName roleOf(std::uint32_t atspiRole, bool editable, bool multiLine) {
  if ((atspiRole == 61 || atspiRole == 79) && multiLine) return {"AXTextArea", nullptr};
  if (atspiRole == 11 && editable) return {"AXComboBox", nullptr};
  auto it = roleTable().find(atspiRole);
  return it == roleTable().end() ? RoleName{"AXUnknown", nullptr} : it->second;
}

std::vector<std::string> actionNamesOf(const std::vector<std::string>& atspiActions, bool scrollable) {
  std::vector<std::string> out;
  if (firstOf(kPressNames, atspiActions)) out.emplace_back("AXPress");
  if (firstOf(kMenuNames, atspiActions)) out.emplace_back("AXShowMenu");
  if (scrollable) out.emplace_back("AXScrollToVisible");
  return out;
}

std::optional<int> actionIndexFor(const std::string& action, const std::vector<std::string>& atspiActions) {
  if (action == "AXPress") return firstOf(kPressNames, atspiActions);
  if (action == "AXShowMenu") return firstOf(kMenuNames, atspiActions);
  return std::nullopt;
}

bool knownActionName(const std::string& name) {
  auto in = [&name](const auto& names) {
    return std::any_of(std::begin(names), std::end(names), [&name](const char* known) { return name == known; });
  };
  return in(kPressNames) || in(kMenuNames) || in(kExpandNames);
}

std::optional<int> expandActionIndex(const std::vector<std::string>& atspiActions) {
  return firstOf(kExpandNames, atspiActions);
}

}  // namespace deskhand::atspi
