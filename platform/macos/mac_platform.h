#pragma once
// The real macOS desktop: the accessibility API, the window server, Core
// Graphics events, ScreenCaptureKit, AppKit's workspace, screens and
// pasteboard.
#include <memory>

#include "platform/platform.h"

namespace deskhand::macos {

std::unique_ptr<platform::Platform> makeMacPlatform();

}  // namespace deskhand::macos
