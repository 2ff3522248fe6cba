#pragma once
// The real Linux desktop: X11 for windows, input, capture, displays and the
// clipboard; D-Bus for the session's lock state; AT-SPI for accessibility.
#include <memory>

#include "platform/platform.h"

namespace deskhand::linux_desktop {

// Connects to $DISPLAY. Without a display the platform still answers: the
// window list is refused, captures and input fail, and `System` says
// why (`desktopUnavailable`).
std::unique_ptr<platform::Platform> makeLinuxPlatform();

}  // namespace deskhand::linux_desktop
