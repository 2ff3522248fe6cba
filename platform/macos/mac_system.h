#pragma once
// The process itself: its ids, pauses, the application object and its
// activation policy, and the main run loop.
#include <memory>

#include "platform/system.h"

namespace deskhand::macos {

std::unique_ptr<platform::System> makeMacSystem();

}  // namespace deskhand::macos
