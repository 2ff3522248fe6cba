#pragma once
// Screen capture: the shareable content, and single images of a window or a
// display through content filters.
#include <memory>

#include "platform/screen_capture.h"

namespace deskhand::macos {

std::unique_ptr<platform::ScreenCapture> makeMacScreenCapture();

}  // namespace deskhand::macos
