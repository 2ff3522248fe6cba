#pragma once
// The state that lives as long as the process, built once by main in this
// order and handed down. Tests build as many as they like.
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vocabulary/last_observed.h"
#include "vocabulary/shared_readings.h"
#include "vocabulary/stable_refs.h"
#include "platform/platform.h"

namespace deskhand {

using RefTable = std::unordered_map<std::string, std::vector<platform::Element>>;

struct ProcessState {
  explicit ProcessState(platform::Platform& platform);

  const std::string VERSION;
  const std::int64_t INJECTED_TAG;
  // Timed so that the end of input can wait for a line being written without
  // waiting forever on a host that stopped reading.
  std::timed_mutex outputLock;
  RefTable refTable;  // guarded by refLock
  // Lookups share it; installing a snapshot's list takes it alone.
  std::shared_mutex refLock;
  // Refs of the extensions' views, which keep naming one element.
  StableRefs stableRefs;
  // Trees read for waits, shared by the waits on one window.
  SharedReadings waitReadings;
  // The window the last observation read, for the next one's "before".
  LastObserved lastObserved;
  const std::unordered_set<std::string> ACTIONABLE_ROLES;
  const std::unordered_map<std::string, std::uint16_t> KEY_CODES;
  const platform::EventSource eventSource;  // may be absent
  const platform::Application application;
};

}  // namespace deskhand
