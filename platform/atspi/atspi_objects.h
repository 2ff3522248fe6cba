#pragma once
// Accessible objects of other applications as the platform's elements: their
// attributes, actions and writes in the platform's vocabulary, read in
// batches.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_effects.h"
#include "platform/atspi/atspi_nodes.h"
#include "platform/atspi/atspi_registry.h"

namespace deskhand::atspi {

// The basics of objects read with their parent, by path: a walk's next
// level starts from them.
using Snapshot = std::unordered_map<std::string, Node>;

// The handle the core holds for one accessible object.
class ObjectElement final : public platform::ElementObject {
 public:
  ObjectElement(std::shared_ptr<Application> app, std::string path, std::shared_ptr<const Snapshot> snapshot = nullptr,
                platform::Point origin = {}, bool transient = false, std::int64_t index = -1)
      : app(std::move(app)), path(std::move(path)), snapshot(std::move(snapshot)), origin(origin),
        made(transient), index(index) {}
  // An object is its application's bus name and its path.
  bool sameAs(const platform::ElementObject& other) const override {
    const auto* o = dynamic_cast<const ObjectElement*>(&other);
    return o != nullptr && o->path == path && (o->app == app || o->app->busName() == app->busName());
  }
  std::size_t identityHash() const override {
    return std::hash<std::string>()(path) ^ (std::hash<std::string>()(app->busName()) * 31);
  }
  bool transient() const override { return made; }
  std::int64_t indexInParent() const override { return index; }
  const std::shared_ptr<Application> app;
  const std::string path;
  // Its basics as read with its parent, if it came from a list of
  // children: batch readings start from them; single reads and actions
  // always ask the application.
  const std::shared_ptr<const Snapshot> snapshot;
  // Where its toolkit's coordinates start on the screen: the window's corner
  // for toolkits that place objects within their window (GTK 4), else 0,0.
  const platform::Point origin;
  // A child of an object that manages its descendants: AT-SPI calls such
  // children transient, and toolkits make them anew when asked (Qt 5's
  // item views give a cell a new path with every read, LibreOffice's
  // sheets too).
  const bool made;
  const std::int64_t index;  // among its parent's children, as the parent numbers them; -1 when not known
};

class Objects {
 public:
  Objects(Registry& registry, Watches& watches) : registry_(registry), watches_(watches) {}

  // The top-level object (frame, dialog…) of a process showing as the given
  // window: its extents are the window's client rectangle or its frame (for
  // a toolkit that places objects within their window, its size is the
  // client's, less equal margins; `origin` is then its corner). A window of
  // a Wayland client (`surfaceRelative`) is placed within its surface by
  // every toolkit: the surface is the client's rectangle grown by the
  // toolkit's shadow, and `origin` is where the surface's corner is. When
  // there is none, `why` says so: kNotImplemented (the process has no
  // accessible objects, or none of them is that window), kCannotComplete (it
  // did not answer in time) or kFailure.
  std::optional<ObjectRef> topLevelFor(platform::Pid pid, const platform::Rect& client, const platform::Rect& frame,
                                       bool surfaceRelative, const std::string& title,
                                       std::shared_ptr<Application>* app, std::int32_t* why, platform::Point* origin);
  // The children of an object that show, as elements carrying their basics.
  platform::CopyResult childrenOf(const std::shared_ptr<Application>& app, const std::string& path,
                                  platform::Point origin);

  platform::CopyResult attribute(const ObjectElement& element, std::string_view name);
  platform::CopyResult actionNames(const ObjectElement& element);
  std::int32_t perform(const ObjectElement& element, std::string_view action);
  std::int32_t write(const ObjectElement& element, std::string_view name, const platform::Value& value);
  // Readings of elements of one application, all in one batch.
  std::vector<platform::ElementReading> read(const std::shared_ptr<Application>& app,
                                             const std::vector<const ObjectElement*>& elements,
                                             const std::vector<std::string>& attributes);

 private:
  // topLevelFor for a Wayland client's window.
  std::optional<ObjectRef> onSurface(Application& app, const std::vector<std::string>& paths,
                                     const std::vector<Node>& nodes, const platform::Rect& client,
                                     const std::string& title, std::int32_t* why, platform::Point* origin);
  platform::CopyResult translate(const Node& node, const std::shared_ptr<Application>& app, std::string_view name,
                                 const std::shared_ptr<const Snapshot>& snapshot, platform::Point origin);
  bool popupShowing(const ObjectElement& element);
  // Opens (`wanted` true) or closes the list a combo box's toolkit pops up
  // elsewhere, by its own `action` (or by the list's holder, to close it),
  // answered done once the list is seen open or closed. A press (no
  // `wanted`) opens a closed list and closes an open one.
  std::int32_t openElsewhere(const ObjectElement& element, int action, std::optional<bool> wanted);
  // Makes a list's or table's item its container's only selection, waiting
  // until it says it is selected: false when it could not be; absent when
  // no container near it has a selection to make.
  std::optional<bool> selectFirst(const ObjectElement& element);
  // Unselects the rows of the item's view (a table) that are selected whole,
  // but its own, as far as the view lets them be unselected.
  void unselectOtherRows(const ObjectElement& element);
  std::int32_t writeNumber(const ObjectElement& element, double number);
  platform::Value elementsOf(const std::shared_ptr<Application>& app, const Node& parent,
                             const std::shared_ptr<const Snapshot>& snapshot, platform::Point origin);
  platform::ElementReading reading(const Node& node, const std::shared_ptr<Application>& app,
                                   const std::vector<std::string>& attributes,
                                   const std::shared_ptr<const Snapshot>& snapshot, platform::Point origin);

  Registry& registry_;
  Watches& watches_;
};

// The platform's code for a node that could not be read, or for a failed call.
std::int32_t codeOf(Node::Status status);
std::int32_t codeOf(Outcome outcome);
// The code of a watched action: success only when the application was seen
// to act; an action sent is never answered as one that was not.
std::int32_t codeOf(const WatchedAction& done);

}  // namespace deskhand::atspi
