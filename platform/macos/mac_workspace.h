#pragma once
// The workspace: running applications, activation, the launcher, and opening
// the privacy settings.
#include <memory>

#include "platform/workspace.h"

namespace deskhand::macos {

std::unique_ptr<platform::Workspace> makeMacWorkspace();

}  // namespace deskhand::macos
