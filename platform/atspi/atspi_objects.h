#pragma once
// Accessible objects of other applications as the platform's elements: their
// attributes, actions and writes in the platform's vocabulary, read in
// batches.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_nodes.h"
#include "platform/atspi/atspi_registry.h"

namespace deskhand::atspi {

// The handle the core holds for one accessible object.
class ObjectElement final : public platform::ElementObject {
 public:
  ObjectElement(std::shared_ptr<Application> app, std::string path) : app(std::move(app)), path(std::move(path)) {}
  const std::shared_ptr<Application> app;
  const std::string path;
};

class Objects {
 public:
  explicit Objects(Registry& registry) : registry_(registry) {}

  // The top-level object (frame, dialog…) of a process showing as the given
  // window: its extents are the window's client rectangle or its frame.
  std::optional<ObjectRef> topLevelFor(platform::Pid pid, const platform::Rect& client, const platform::Rect& frame,
                                       std::shared_ptr<Application>* app);
  // The children of an object, as elements.
  platform::CopyResult childrenOf(const std::shared_ptr<Application>& app, const std::string& path);

  platform::CopyResult attribute(const ObjectElement& element, std::string_view name);
  platform::CopyResult actionNames(const ObjectElement& element);
  std::int32_t perform(const ObjectElement& element, std::string_view action);
  std::int32_t write(const ObjectElement& element, std::string_view name, const platform::Value& value);
  // Readings of elements of one application, all in one batch.
  std::vector<platform::ElementReading> read(const std::shared_ptr<Application>& app,
                                             const std::vector<std::string>& paths,
                                             const std::vector<std::string>& attributes);

 private:
  platform::CopyResult translate(const Node& node, const std::shared_ptr<Application>& app, std::string_view name);
  platform::Value elementsOf(const std::shared_ptr<Application>& app, const std::vector<ObjectRef>& refs);

  Registry& registry_;
};

// The platform's code for a node that could not be read, or for a failed call.
std::int32_t codeOf(Node::Status status);
std::int32_t codeOf(Outcome outcome);

}  // namespace deskhand::atspi
