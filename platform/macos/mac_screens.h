#pragma once
// The screens: the main display, each screen's description, display bounds.
#include <memory>

#include "platform/screens.h"

namespace deskhand::macos {

std::unique_ptr<platform::Screens> makeMacScreens();

}  // namespace deskhand::macos
