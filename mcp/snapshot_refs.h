#pragma once
// The MCP front end's element refs: each carries the snapshot it came from
// ("w4127.3.12": window 4127, its third snapshot through this server, the
// twelfth element shown). The core names elements by position in the latest
// snapshot of a window, so a model holding a ref of an older snapshot would
// act on whatever sits at that position now; here such a ref is refused as
// stale instead. A snapshot and an action on the same window never overlap,
// so the positions an action resolves are those of the snapshot it checked.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace deskhand::mcp {

class SnapshotRefs {
 public:
  // Runs `read` (the core's snapshot of `window`, its canonical id text),
  // which replaces the window's positions, and rewrites the refs of the
  // nodes it answers to carry this snapshot. Nothing changes when it throws.
  nlohmann::json snapshot(const std::string& window, const std::function<nlohmann::json()>& read);

  // Runs `act` with the core's ref for `ref`, while its window's positions
  // are those of the snapshot the ref came from; throws "stale_ref" when they
  // are not (a newer snapshot was taken) or `ref` is not one of these refs.
  nlohmann::json act(std::string_view ref, const std::function<nlohmann::json(const std::string& coreRef)>& act);

 private:
  struct Window {
    std::shared_mutex positions;  // held exclusively while a snapshot replaces them
    std::uint64_t generation = 0;  // of the latest snapshot; written under `positions`
  };
  std::shared_ptr<Window> window(const std::string& id);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
};

}  // namespace deskhand::mcp
