#include "platform/fake/fake_world.h"

#include <chrono>
#include <iterator>
#include <stdexcept>

#include "platform/fake/fake_element_handle.h"

namespace deskhand::fake {

using json = nlohmann::json;

namespace {

constexpr const char* kLatencyNames[] = {"accessibility", "windowList", "apps", "launch", "capture"};

}  // namespace

FakeWorld::FakeWorld() : session(Value::dict({})) {}

FakeWorld::~FakeWorld() {
  {
    std::lock_guard lock(callbackMutex_);
    callbacksStopping_ = true;
    callbackReady_.notify_all();
  }
  if (callbackThread_.joinable()) callbackThread_.join();
}

void FakeWorld::callBack(std::function<void()> call) { callBackAfter(std::chrono::milliseconds(0), std::move(call)); }

void FakeWorld::callBackAfter(std::chrono::milliseconds delay, std::function<void()> call) {
  std::lock_guard lock(callbackMutex_);
  const auto at = std::chrono::steady_clock::now() + delay;
  auto place = callbacks_.end();
  while (place != callbacks_.begin() && std::prev(place)->at > at) --place;
  callbacks_.insert(place, Due{at, std::move(call)});
  callbackReady_.notify_one();
  if (callbackThread_.joinable()) return;
  callbackThread_ = std::thread([this] {
    std::unique_lock lock(callbackMutex_);
    for (;;) {
      callbackReady_.wait(lock, [this] { return callbacksStopping_ || !callbacks_.empty(); });
      if (callbacksStopping_) {
        // What is due runs; what is scheduled later is dropped with the world.
        while (!callbacks_.empty() && callbacks_.back().at > std::chrono::steady_clock::now()) callbacks_.pop_back();
        if (callbacks_.empty()) return;
      }
      if (callbacks_.front().at > std::chrono::steady_clock::now()) {
        callbackReady_.wait_until(lock, callbacks_.front().at);
        continue;
      }
      auto next = std::move(callbacks_.front().call);
      callbacks_.pop_front();
      lock.unlock();
      next();
      lock.lock();
    }
  });
}

void FakeWorld::noteChange() {
  {
    std::lock_guard lock(changeMutex_);
    ++changes_;
    changed_.notify_all();
  }
  changeListeners_.tell();
}

std::uint64_t FakeWorld::changeCount() {
  std::lock_guard lock(changeMutex_);
  return changes_;
}

bool FakeWorld::waitForChangePast(std::uint64_t since, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(changeMutex_);
  return changed_.wait_until(lock, deadline, [&] { return changes_ > since; });
}

void FakeWorld::record(json effect) {
  if (!recording) return;
  std::function<void(const json&)> listener;
  {
    std::lock_guard lock(effectsMutex_);
    if (keeping) effects_.push_back(effect);
    listener = listener_;
  }
  if (listener) listener(effect);
}

std::vector<json> FakeWorld::effects() const {
  std::lock_guard lock(effectsMutex_);
  return effects_;
}

std::vector<json> FakeWorld::effectsOf(std::string_view kind) const {
  std::lock_guard lock(effectsMutex_);
  std::vector<json> out;
  for (const auto& e : effects_)
    if (e["effect"] == kind) out.push_back(e);
  return out;
}

void FakeWorld::clearEffects() {
  std::lock_guard lock(effectsMutex_);
  effects_.clear();
}

void FakeWorld::onEffect(std::function<void(const json&)> listener) {
  std::lock_guard lock(effectsMutex_);
  listener_ = std::move(listener);
}

void FakeWorld::setScreenLocked(std::optional<bool> locked) {
  std::lock_guard lock(mutex);
  session = locked ? Value::dict({{"CGSSessionScreenIsLocked", Value::boolean(*locked)}}) : Value::dict({});
}

void FakeWorld::setLatency(std::string_view what, int milliseconds) {
  for (std::size_t i = 0; i < std::size(kLatencyNames); ++i)
    if (what == kLatencyNames[i]) {
      latencyMs_[i] = milliseconds;
      return;
    }
  throw std::runtime_error("unknown latency \"" + std::string(what) + "\"");
}

void FakeWorld::delay(Latency what) {
  int ms = latencyMs_[static_cast<std::size_t>(what)].load(std::memory_order_relaxed);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FakeWorld::prompt(const char* effect, bool& grant) {
  record({{"effect", effect}});
  std::lock_guard lock(mutex);
  if (grantOnPrompt) grant = true;
}

FakeElement& FakeWorld::element(const std::string& id) {
  auto it = nodesById.find(id);
  if (it != nodesById.end()) return *it->second;
  FakeElement& e = nodes.emplace_back();
  e.id = id;
  nodesById[id] = &e;
  return e;
}

FakeElement* FakeWorld::nodeOf(const platform::Element& element) {
  auto* h = dynamic_cast<const FakeElementHandle*>(element.get());
  if (h == nullptr) return nullptr;
  // A transient element's older handles name what has been made anew.
  if (h->remade && h->node != nullptr &&
      h->id != h->node->id + "#" + std::to_string(h->node->latestHandle->load(std::memory_order_relaxed)))
    return nullptr;
  if (h->node != nullptr) return h->node;
  auto it = nodesById.find(h->id);
  return it == nodesById.end() ? nullptr : it->second;
}

FakeElement& FakeWorld::applicationNode(platform::Pid pid) {
  auto it = appNodes.find(pid);
  if (it != appNodes.end()) return *it->second;
  FakeElement& e = element("app:" + std::to_string(pid));
  appNodes[pid] = &e;
  return e;
}

bool listedOnScreen(const FakeWindow& w) {
  const Value* on = w.entry.find("kCGWindowIsOnscreen");
  return on != nullptr && on->isNumber() && on->number == 1;
}

}  // namespace deskhand::fake
