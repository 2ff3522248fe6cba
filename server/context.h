#pragma once
#include "platform/platform.h"
#include "server/main_queue.h"
#include "server/process_state.h"

namespace deskhand {

// What every handler receives: the process-wide state and the desktop.
struct Context {
  ProcessState& state;
  platform::Platform& platform;
  MainQueue& mainQueue;
};

}  // namespace deskhand
