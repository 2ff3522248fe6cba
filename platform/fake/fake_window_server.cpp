#include "platform/fake/fake_window_server.h"

#include <mutex>
#include <shared_mutex>

namespace deskhand::fake {

std::optional<Value> FakeWindowServer::copyWindowList(std::uint32_t options, platform::WindowNumber) {
  world_.delay(Latency::WindowList);
  world_.windowListCalls.fetch_add(1, std::memory_order_relaxed);
  std::shared_lock lock(world_.mutex);
  if (world_.windowListRefused) return std::nullopt;
  if (world_.rawWindowList) return world_.rawWindowList;
  std::vector<Value> list;
  list.reserve(world_.windows.size());
  for (const auto& w : world_.windows) {
    if ((options & platform::windowlist::kExcludeDesktopElements) && w.desktopElement) continue;
    if ((options & platform::windowlist::kOnScreenOnly) && !listedOnScreen(w)) continue;
    list.push_back(w.entry);
  }
  return Value::listOf(std::move(list));
}

std::optional<Value> FakeWindowServer::copySessionDictionary() {
  std::shared_lock lock(world_.mutex);
  return world_.session;
}

}  // namespace deskhand::fake
