#pragma once
// Synthesized input: event sources, events, posting, and idle time.
#include <memory>

#include "platform/events.h"

namespace deskhand::macos {

std::unique_ptr<platform::Events> makeMacEvents();

}  // namespace deskhand::macos
