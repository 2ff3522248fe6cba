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
  // Set when the helper stops what runs on its thread (the waits' lane):
  // seen as the host giving up.
  const std::atomic<bool>* stopping = nullptr;

  bool isCancelled() const {
    return (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) ||
           (stopping != nullptr && stopping->load(std::memory_order_relaxed));
  }
};

}  // namespace deskhand
