#pragma once
// The general pasteboard's plain text.
#include <memory>

#include "platform/pasteboard.h"

namespace deskhand::macos {

std::unique_ptr<platform::Pasteboard> makeMacPasteboard();

}  // namespace deskhand::macos
