#pragma once
// The accessibility API: trust, application elements, attribute reads and
// writes, actions, and the window server's number of a window element.
#include <memory>

#include "platform/accessibility.h"

namespace deskhand::macos {

std::unique_ptr<platform::Accessibility> makeMacAccessibility();

}  // namespace deskhand::macos
