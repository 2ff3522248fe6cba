#pragma once
// Element references: "w" + window id + "." + position from 1, naming an
// element of the latest snapshot of that window.
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/process_state.h"

namespace deskhand {

// The element a reference names, held for the caller; throws "stale_ref".
platform::Element elementFor(ProcessState& state, std::string_view ref);

// Replaces a window's list, whole, even with an empty one.
void installRefs(ProcessState& state, std::string key, std::vector<platform::Element> elements);

}  // namespace deskhand
