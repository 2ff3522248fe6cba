#pragma once
// The children of an object that manages its descendants (AT-SPI's
// MANAGES_DESCENDANTS: a sheet of a million cells, a list that makes its rows
// when asked for them). Such an object is never listed whole: asking for
// every child makes the application build every one, and can take it
// gigabytes and minutes. Only what is on screen is asked for, and at most a
// bounded number of children.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/atspi/atspi_nodes.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/atspi/dbus.h"

namespace deskhand::atspi {

struct ManagedChildren {
  std::vector<ObjectRef> refs;
  std::vector<std::int64_t> indices;  // each one's index among the object's children
  bool partial = false;  // more show than were taken
  bool read = false;     // false: the object did not answer
};

// The most children of such an object that are asked for.
inline constexpr std::size_t kManagedCap = 256;

// A few children (no more than `cap`) are listed as any object's are.
// More: through the Table interface, the cells from the first to the last
// found under the object's area on screen, row by row; without it, the
// first `cap` children, the list marked partial. The caller holds the
// connection's mutex.
ManagedChildren managedChildren(Application& app, Connection& connection, const std::string& path, const Node& node,
                                std::size_t cap = kManagedCap);

}  // namespace deskhand::atspi
