#pragma once
// Reading accessible objects over AT-SPI: everything the helper asks of one
// object, for many objects at once, every call of a round sent before any
// answer is awaited.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/atspi/atspi_registry.h"
#include "platform/types.h"

namespace deskhand::atspi {

// AT-SPI's state numbers that the helper reads.
namespace state {
constexpr int kActive = 1, kChecked = 4, kDefunct = 6, kEditable = 7, kEnabled = 8, kExpandable = 9, kExpanded = 10,
              kFocused = 12, kIconified = 15, kMultiSelectable = 18, kSelectable = 22, kSelected = 23, kSensitive = 24, kShowing = 25, kVisible = 30, kManagesDescendants = 31,
              kCheckable = 41;
}

// The state of a combo box's list that its toolkit pops up elsewhere (see
// atspi_lists_elsewhere.h).
enum class ListState : std::uint8_t { Closed, Open, Unknown };

struct Node {
  enum class Status : std::uint8_t { Read, Gone, TimedOut, Unreachable, Failed };
  Status status = Status::Failed;
  std::uint32_t role = 0;
  std::string name, description, helpText;
  std::uint64_t states = 0;  // bit n: AT-SPI state n
  std::vector<std::string> interfaces;
  std::optional<platform::Rect> extents;    // in screen coordinates; absent when not placed
  bool noArea = false;                      // its place was read, and it has no area
  std::vector<std::string> actions;         // stable (unlocalised) names, in index order
  std::optional<std::string> text;          // the Text interface's whole text
  std::optional<double> value;              // the Value interface's current value
  std::optional<std::string> labelledBy;    // the name of the object labelling it
  // A combo box's current choice (its selected item's name), which toolkits
  // also give as its name.
  std::optional<std::string> choice;
  std::optional<std::int32_t> characterCount;  // a password's length (NodeFields::length)
  // The children that show (see atspi_showing.h), in order; absent when
  // they could not be had.
  std::optional<std::vector<ObjectRef>> children;
  // Each child's index among all the object's children (what does not
  // show left out of `children`), when read with them.
  std::vector<std::int64_t> childIndices;
  std::int32_t childCount = -1;  // as the object says; -1 when not known
  // More children show than were read: the list is not the whole.
  bool partialChildren = false;
  // A menu that is open though its toolkit does not mark its items showing
  // (they are visible only): what is visible under it shows.
  bool openMenu = false;
  // The child its Selection interface names (a menu bar's open menu).
  std::optional<std::string> selectedChild;
  // A menu known to be closed: its menu bar (or menu) tells which of its
  // menus is open, and it is not that one. Its items are not read.
  bool closedMenu = false;
  // Only its role and states were read (with its parent, to tell whether it
  // shows): the rest of its basics are still to be asked.
  bool roleAndStatesOnly = false;
  // A combo box whose list its toolkit pops up elsewhere: that list's
  // state, once asked. And the holder of such a list, which is no control a
  // person sees (it has no place): only its list is.
  std::optional<ListState> listElsewhere;
  bool listHolder = false;
  // A toggle button that stands for a combo box beside it that does not
  // show (LibreOffice's GTK 3 dialogs draw their combo boxes so): that combo
  // box's button, whose pressed state is its list's. Its value is the
  // combo box's choice (in `text`, when it has one), its label the combo
  // box's.
  bool comboButton = false;
  // Its description and help text have been read, where they serve (an
  // object without a name of its own).
  bool described = false;
  // Where it was asked to be, its toolkit places it nowhere on screen: it
  // has no area, or a sibling in its very place is what is there.
  bool offScreen = false;

  bool has(int s) const { return s >= 0 && s < 64 && ((states >> s) & 1) != 0; }
  bool implements(const std::string& interface) const;
};

// Whether a name is only its toolkit's class name: GTK 4 names what nothing
// else names after its class ("GtkMenuButton", libadwaita's "AdwHeaderBar").
bool classNamed(const std::string& name);

// Whether a name is one text twice, joined by a space ("1 1"): how GTK 4
// joins an object's own label and the names of what labels it, when a
// button's label is both.
bool doubledName(const std::string& name);

// Whether the object's value is a number (a spin button, a slider…).
bool numberValued(const Node& node);

// What to read besides the basics (role, name, description, states,
// interfaces, child count).
struct NodeFields {
  bool basics = true;  // false: only the fields below (the node counts as read unless a call says it is gone)
  bool extents = true;
  bool actions = true;
  bool value = true;
  bool label = true;
  // The children that show, each with its basics read (Reading::children).
  bool children = true;
  // A password text's length (never its text).
  bool length = false;
};

// The most children listed of one object: an object that says it has more
// (a list of every row of a log) is read this far, and its list is partial.
inline constexpr std::int32_t kChildrenCap = 1024;

struct Reading {
  std::vector<Node> nodes;  // in the order of the paths asked
  // What was read of the children that show (their role and states), by
  // path, for the nodes read with their children: what the next level's
  // reading starts from.
  std::unordered_map<std::string, Node> children;
};

// Reads the objects of one application, all at once. `known` (when given,
// one entry a path, null where nothing is known) holds basics read before,
// which are not asked again.
Reading readLevel(Application& app, const std::vector<std::string>& paths, const NodeFields& fields,
                  const std::vector<const Node*>& known = {});
inline std::vector<Node> readNodes(Application& app, const std::vector<std::string>& paths, const NodeFields& fields) {
  return readLevel(app, paths, fields).nodes;
}

// The object and what shows below it (up to `cap` objects), by path, a level
// at a time. Extents are left out: they cost applications most, and few are
// needed.
std::unordered_map<std::string, Node> readSubtree(Application& app, const std::string& rootPath, std::size_t cap);

// Properties.Get of one property: its interface, its arguments, and the
// variant of its reply read as `type` ("s", "i", "d"…).
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
inline Batch::Appender property(const char* interface, const char* name) {
  return [interface, name](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface, name); };
}
template <typename T>
bool readVariant(sd_bus_message* m, const char* type, T* out) {
  if (m == nullptr || sd_bus_message_enter_container(m, 'v', type) < 0) return false;
  bool ok = sd_bus_message_read_basic(m, type[0], out) > 0;
  sd_bus_message_exit_container(m);
  return ok;
}

// Calls one method on one object and reports how it went: the reply's
// boolean when it has one (false counts as a failure).
// NotSent: the application could not be reached to be asked; StillActing:
// not sent, for it may still be carrying out too many earlier actions.
enum class Outcome : std::uint8_t { Done, Refused, Gone, Unsupported, TimedOut, Unreachable, NotSent, StillActing };
Outcome invoke(Application& app, const std::string& path, const char* interface, const char* member,
               const Batch::Appender& append, const char* replySignature);

// An object's text: its length in characters, and its first `limit`
// characters (none asked when `limit` is 0); absent when it cannot be read.
struct TextReading {
  std::int32_t length = 0;
  std::string text;
};
std::optional<TextReading> readText(Application& app, const std::string& path, std::int32_t limit);

// The objects at a point of the screen under a top-level object, outermost
// first (each the child at the point of the one before); empty when none.
std::vector<ObjectRef> objectsAtPoint(Application& app, const std::string& topPath, int x, int y);

// What an application's toolkit is known to do differently, by its name and
// version (asked once per application). Measured on Debian 12:
struct ToolkitTraits {
  // Objects' extents are within their window even when screen coordinates
  // are asked for: GTK 4 (4.8); not GTK 3, Qt 5 or Qt 6.
  bool placesWithinWindow = false;
  // Inserting or replacing text through EditableText does what it says: not
  // Gecko (Firefox), which answers yes and changes nothing.
  bool editsText = true;
  // An open menu says it is showing: not GTK 4 (4.8), whose open pop-over
  // menus are visible and never showing.
  bool marksOpenMenusShowing = true;
  // What is on screen says it is showing: not GTK 4 (4.8), which marks only
  // its windows so (the rest is visible, or not).
  bool marksShowing = true;
  // What an action changes is told only as "visible data changed", an event
  // the others send for animations: Java's bridge (J2SE-access-bridge).
  bool saysChangesAsVisibleData = false;
  // A combo box's name is always its current text, its labels being told by
  // relations: Qt on Linux (5 and 6), which has no Selection on it to ask.
  bool namesComboBoxesByChoice = false;
  // A combo box that nothing named is named after its current row, by the
  // first text of its model's row, which may be an id and not the text
  // shown: GTK 3.
  bool namesComboBoxesByModel = false;
  // A page's select pops its list up as an object of the browser's own
  // window, with nothing linking the two: Gecko (atspi_lists_elsewhere.h).
  bool listsPopUpsElsewhere = false;
  // GetAll of the Accessible interface is answered (one call for the
  // properties instead of one each): GTK 3's bridge and GTK 4; never Qt's,
  // which crashes its application on it.
  bool answersGetAll = false;
  // Each object path names one object for the application's life, and an
  // object's interfaces never change: ATK's bridge (GTK 2 and 3), which
  // numbers the objects it registers in turn and takes their interfaces
  // from their classes. Not GTK 4's or Qt's bridges (Qt's paths are its
  // objects' addresses, which a new object may have again). What an object
  // implements is then asked once (Application::interfaces).
  bool keepsObjectPaths = false;
  // A text's range that ends past its length is answered with the text up
  // to its end: GTK 2 and 3 (ATK's labels and entries clip it). Not Qt,
  // Firefox or LibreOffice's documents, which answer "" or fail.
  bool answersTextPastItsEnd = false;
};
ToolkitTraits toolkitTraits(Application& app);
inline bool placesWithinWindow(Application& app) { return toolkitTraits(app).placesWithinWindow; }

// Every top-level object (frames, dialogs, windows) of the application; none,
// with the reason in `error` when given, when the application did not answer.
std::vector<ObjectRef> topLevels(Application& app, CallError* error = nullptr);

}  // namespace deskhand::atspi
