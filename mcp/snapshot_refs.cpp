/*
 * Keeps a generation counter for each window, so that a ref reaches the core only while its
 * snapshot is still the latest. snapshot raises the counter and writes it into the refs; act
 * parses a ref, compares its number with the counter and hands on the ref without it. One lock
 * guards the map for the length of a lookup, another, held per window, covers a whole read or
 * action.
 */
#include "mcp/snapshot_refs.h"

#include <charconv>
#include <optional>

#include "vocabulary/helper_error.h"

namespace deskhand::mcp {

using json = nlohmann::json;

namespace {

struct Parts {
  std::string window;
  std::uint64_t generation;
  std::string position;
};

// Nineteen digits fit in 64 unsigned bits, so a longer run is refused before it could overflow; a
// sign, a space or a trailing letter fails too.
std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// "w" window "." generation "." position, each a run of digits.
std::optional<Parts> parse(std::string_view ref) {
  if (ref.empty() || ref.front() != 'w') return std::nullopt;
  auto first = ref.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = ref.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view window = ref.substr(1, first - 1), generation = ref.substr(first + 1, second - first - 1),
                   position = ref.substr(second + 1);
  auto g = digits(generation);
  if (!digits(window) || !g || !digits(position)) return std::nullopt;
  return Parts{std::string(window), *g, std::string(position)};
}

}  // namespace

std::shared_ptr<SnapshotRefs::Window> SnapshotRefs::window(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto& slot = windows_[id];
  if (!slot) slot = std::make_shared<Window>();
  return slot;
}

json SnapshotRefs::snapshot(const std::string& id, const std::function<json()>& read) {
  auto entry = window(id);
  std::unique_lock lock(entry->positions);
  json tree = read();
  const std::uint64_t generation = ++entry->generation;
  const std::string prefix = "w" + id + "." + std::to_string(generation) + ".";
  if (auto nodes = tree.find("nodes"); nodes != tree.end() && nodes->is_array()) {
    for (auto& node : *nodes) {
      auto ref = node.find("ref");
      if (ref == node.end() || !ref->is_string()) continue;
      // In generation 3 the core's w4127.12 becomes w4127.3.12. A ref without a dot is kept whole,
      // since npos + 1 wraps to 0.
      const std::string& core = ref->get_ref<const std::string&>();
      *ref = prefix + core.substr(core.rfind('.') + 1);
    }
  }
  return tree;
}

json SnapshotRefs::act(std::string_view ref, const std::function<json(const std::string&)>& act) {
  auto parts = parse(ref);
  if (!parts)
    throw HelperError("stale_ref", "not a ref: " + std::string(ref) + " (refs come from snapshot, e.g. w4127.1.3)");
  std::shared_ptr<Window> entry;
  {
    // Looks up without creating, so a made-up ref adds no entry to the map.
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(parts->window); it != windows_.end()) entry = it->second;
  }
  if (entry) {
    // Shared, so actions on one window may overlap each other. The callback must not take a
    // snapshot of the same window: it would wait for this very lock.
    std::shared_lock lock(entry->positions);
    if (entry->generation == parts->generation) return act("w" + parts->window + "." + parts->position);
  }
  throw HelperError("stale_ref", "ref " + std::string(ref) +
                                     " is from an older snapshot of its window, which may have changed since; "
                                     "read the window again");
}

}  // namespace deskhand::mcp
