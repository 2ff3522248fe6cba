#pragma once
#include <atomic>

#include "platform/platform.h"
#include "vocabulary/main_queue.h"
#include "vocabulary/process_state.h"

namespace deskhand {

// What every handler receives: the process-wide state and the desktop.
struct Context {
  ProcessState& state;
  platform::Platform& platform;
  MainQueue& mainQueue;
  // Set when the host has given up on the request (MCP's cancellation): long
  // input stops at its next safe point. None where requests are not cancelled.
  const std::atomic<bool>* cancelled = nullptr;

  bool isCancelled() const { return cancelled != nullptr && cancelled->load(std::memory_order_relaxed); }
};

}  // namespace deskhand
