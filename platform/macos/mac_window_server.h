#pragma once
// The window server: the window list and the description of the login.
#include <memory>

#include "platform/window_server.h"

namespace deskhand::macos {

std::unique_ptr<platform::WindowServer> makeMacWindowServer();

}  // namespace deskhand::macos
