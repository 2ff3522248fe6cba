#include "platform/atspi/atspi_lists_elsewhere.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/atspi/atspi_showing.h"

namespace deskhand::atspi {

namespace {

constexpr std::uint32_t kComboBox = 11;
constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kTextInterface = "org.a11y.atspi.Text";
// The items compared, at most: enough to tell lists apart, bounded whatever
// a page holds.
constexpr std::size_t kItemsCompared = 32;
// How far from the combo box's edge its list may start, in pixels (a
// border's width, rounding).
constexpr double kSlack = 4;

const NodeFields kBasics{true, false, false, false, false, false};

// Every child of an object, whether it shows or not (the options of a
// closed select do not); none when it cannot be had.
std::vector<std::string> allChildren(Application& app, const std::string& path) {
  std::vector<std::string> out;
  Connection& connection = app.connection();
  std::lock_guard lock(connection.mutex());
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), path, kAccessibleInterface, "GetChildren", nullptr,
             [&out, &app](sd_bus_message* r, CallError) {
               if (r == nullptr || sd_bus_message_enter_container(r, 'a', "(so)") < 0) return;
               const char *name = nullptr, *child = nullptr;
               while (sd_bus_message_read(r, "(so)", &name, &child) > 0)
                 if (name != nullptr && child != nullptr && app.busName() == name &&
                     std::string_view(child) != "/org/a11y/atspi/null")
                   out.emplace_back(child);
               sd_bus_message_exit_container(r);
             });
  batch.run();
  return out;
}

// The names of a list's first items.
std::vector<std::string> itemNames(Application& app, const std::string& list) {
  auto items = allChildren(app, list);
  if (items.size() > kItemsCompared) items.resize(kItemsCompared);
  std::vector<std::string> names;
  for (const Node& item : readNodes(app, items, kBasics)) names.push_back(item.name);
  return names;
}

// Whether the list hangs from the combo box's edge: their left sides meet,
// and the list starts at its bottom or ends at its top.
bool hangsFrom(const platform::Rect& list, const platform::Rect& combo) {
  return std::abs(list.x - combo.x) <= kSlack && (std::abs(list.y - (combo.y + combo.height)) <= kSlack ||
                                                 std::abs(list.y + list.height - combo.y) <= kSlack);
}

}  // namespace

std::vector<ListElsewhere> listsElsewhere(Application& app) {
  std::vector<std::string> tops;
  for (const auto& top : topLevels(app))
    if (top.name == app.busName()) tops.push_back(top.path);
  if (tops.empty()) return {};
  // Their children's states: a holder says it is expanded, and shows.
  Reading level = readLevel(app, tops, NodeFields{false, false, false, false, false, true});
  std::vector<std::string> candidates;
  for (const auto& [path, child] : level.children)
    if (child.has(state::kExpanded) && child.has(state::kShowing)) candidates.push_back(path);
  if (candidates.empty()) return {};
  std::vector<ListElsewhere> out;
  Reading holders = readLevel(app, candidates, NodeFields{true, true, false, false, false, true});
  for (std::size_t i = 0; i < holders.nodes.size() && i < candidates.size(); ++i) {
    const Node& holder = holders.nodes[i];
    if (holder.status != Node::Status::Read || holder.role != kComboBox || holder.extents ||
        holder.implements(kTextInterface) || !holder.children)
      continue;
    for (const auto& ref : *holder.children) {
      auto list = holders.children.find(ref.path);
      if (list == holders.children.end() || !popUpList(list->second) || !list->second.has(state::kShowing)) continue;
      auto read = readNodes(app, {ref.path}, NodeFields{true, true, false, false, false, false});
      if (read.empty() || read[0].status != Node::Status::Read || !read[0].extents) continue;
      out.push_back(ListElsewhere{candidates[i], read[0].name, read[0].childCount, itemNames(app, ref.path),
                                  read[0].extents});
      break;
    }
  }
  return out;
}

bool mayListElsewhere(const Node& node, const ToolkitTraits& traits) {
  return traits.listsPopUpsElsewhere && node.role == kComboBox && node.has(state::kExpandable) &&
         !node.has(state::kExpanded) && !node.implements(kTextInterface);
}

ListTie listOf(Application& app, const std::string& path, const std::vector<ListElsewhere>& lists) {
  if (lists.empty()) return {};
  auto read = readNodes(app, {path}, NodeFields{true, true, false, true, false, false});
  if (read.empty() || read[0].status != Node::Status::Read) return {ListState::Unknown, lists.front().holder};
  const Node& combo = read[0];
  // Its choice: the name of what its list selects (a combo box without text
  // of its own is given that as its text), else what its toolkit names so.
  const std::optional<std::string>& choice = combo.text ? combo.text : combo.choice;
  // Its own list: the first child that is one, with its items.
  std::optional<Node> own;
  std::string ownPath;
  {
    auto children = allChildren(app, path);
    auto nodes = readNodes(app, children, kBasics);
    for (std::size_t k = 0; k < nodes.size() && k < children.size() && !own; ++k)
      if (nodes[k].status == Node::Status::Read && popUpList(nodes[k])) {
        own = nodes[k];
        ownPath = children[k];
      }
  }
  std::vector<std::string> items;
  if (own) items = itemNames(app, ownPath);
  ListTie tie;
  for (const auto& list : lists) {
    const bool shows = choice && *choice == list.name && own && own->childCount == list.itemCount &&
                       items == list.items;
    const bool hangs = combo.extents && list.extents && hangsFrom(*list.extents, *combo.extents);
    if (shows && hangs) return {ListState::Open, list.holder};
    if ((shows || hangs) && tie.state == ListState::Closed) tie = {ListState::Unknown, list.holder};
  }
  return tie;
}

bool holdsListElsewhere(const std::vector<ListElsewhere>& lists, const std::string& path) {
  return std::any_of(lists.begin(), lists.end(), [&](const ListElsewhere& l) { return l.holder == path; });
}

void noteListsElsewhere(Application& app, const std::vector<std::string>& paths, std::vector<Node>& nodes) {
  const ToolkitTraits traits = toolkitTraits(app);
  if (!traits.listsPopUpsElsewhere) return;
  auto comboBox = [](const Node& n) {
    return n.status == Node::Status::Read && n.role == kComboBox && !n.implements(kTextInterface) &&
           (n.has(state::kExpandable) || n.has(state::kExpanded));
  };
  if (std::none_of(nodes.begin(), nodes.end(), comboBox)) return;
  const auto lists = listsElsewhere(app);
  for (std::size_t i = 0; i < nodes.size() && i < paths.size(); ++i) {
    Node& node = nodes[i];
    if (!comboBox(node)) continue;
    if (holdsListElsewhere(lists, paths[i])) {
      node.listHolder = true;
    } else if (mayListElsewhere(node, traits)) {
      node.listElsewhere = listOf(app, paths[i], lists).state;
    }
  }
}

}  // namespace deskhand::atspi
