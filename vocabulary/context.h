#pragma once
#include "platform/platform.h"
#include "vocabulary/main_queue.h"
#include "vocabulary/process_state.h"

namespace deskhand {

// What every handler receives: the process-wide state and the desktop.
struct Context {
  ProcessState& state;
  platform::Platform& platform;
  MainQueue& mainQueue;
};

}  // namespace deskhand
