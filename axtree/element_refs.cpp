/*
 * Finds the element behind a reference and replaces a window's list of elements. elementFor takes
 * a stable ref to stableRefs and any other ref to refTable, which installRefs fills; refLock
 * guards that table.
 */
#include "axtree/element_refs.h"

#include <mutex>
#include <shared_mutex>

#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"

namespace deskhand {

platform::Element elementFor(ProcessState& state, std::string_view ref) {
  if (StableRefs::isStableRef(ref)) {
    if (auto named = state.stableRefs.find(ref)) return named->element;
    throw HelperError("stale_ref", "ref " + std::string(ref) + " is no longer known; read the window again");
  }
  auto dot = ref.rfind('.');
  std::optional<std::int64_t> position;
  // "w12.3" gives position 3 and key "12", so index 2 of that window's list.
  if (!ref.empty() && ref.front() == 'w' && dot != std::string_view::npos) position = parseInt64(ref.substr(dot + 1));
  if (!position) throw HelperError("stale_ref", "not a ref: " + std::string(ref));
  std::string_view key = ref.substr(1, dot - 1);
  {
    // The return value is built before the lock is released, so an installRefs running just after
    // cannot pull the list away during the read.
    std::shared_lock lock(state.refLock);
    auto it = state.refTable.find(std::string(key));
    if (it != state.refTable.end() && *position >= 1 &&
        static_cast<std::uint64_t>(*position) <= it->second.size()) {
      return it->second[static_cast<std::size_t>(*position - 1)];
    }
  }
  throw HelperError("stale_ref", "ref " + std::string(ref) + " is stale; read the window again");
}

void installRefs(ProcessState& state, std::string key, std::vector<platform::Element> elements) {
  std::vector<platform::Element> old;
  {
    std::lock_guard lock(state.refLock);
    auto& slot = state.refTable[std::move(key)];
    old.swap(slot);
    slot = std::move(elements);
  }
  // The replaced list is released outside the lock: releasing platform
  // objects may call into the platform.
}

}  // namespace deskhand
