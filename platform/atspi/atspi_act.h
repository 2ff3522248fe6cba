#pragma once
// An object's action carried out on a connection of its own (see
// atspi_action_lines.h): reads of the application keep being answered while
// the action's handler runs (a modal dialog), and nothing the helper does
// later waits on the connection that handler holds.
#include <string>

#include "platform/atspi/atspi_nodes.h"
#include "platform/atspi/atspi_registry.h"

namespace deskhand::atspi {

// Does the object's action (by index). TimedOut: sent and not answered in
// time, so it may be under way (a modal loop inside it); never taken for the
// application hanging. NotSent or StillActing, nothing sent, when no
// connection for it can be had.
Outcome act(Application& app, const std::string& path, int index);

// Whether a window of the application is modal: a handler of an earlier
// action may still be running its loop. True when it cannot be told.
bool modalShowing(Application& app);

}  // namespace deskhand::atspi
