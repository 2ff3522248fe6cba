#include "vocabulary/stable_refs.h"

#include <vector>

#include "vocabulary/json_params.h"

namespace deskhand {

bool StableRefs::isStableRef(std::string_view ref) {
  if (ref.size() < 2 || ref.front() != 'e') return false;
  for (char c : ref.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

void StableRefs::place(Recent::iterator entry, const Placement* placement) {
  if (entry->place) {
    if (placement != nullptr && SamePlace()(*entry->place, *placement)) return;
    if (auto it = byPlace_.find(*entry->place); it != byPlace_.end() && it->second == entry) byPlace_.erase(it);
    entry->place.reset();
  }
  if (placement == nullptr) return;
  entry->place = *placement;
  auto [it, made] = byPlace_.try_emplace(*placement, entry);
  if (!made) {
    // Another element stood there before: the place is this one's now.
    it->second->place.reset();
    it->second = entry;
  }
}

std::string StableRefs::refFor(const platform::Element& element, platform::WindowNumber window,
                               const Placement* placement) {
  std::vector<platform::Element> released;  // released outside the lock: that may call into the platform
  std::string ref;
  {
    std::lock_guard lock(mutex_);
    if (!element || !element->transient()) placement = nullptr;
    auto known = byElement_.find(element);
    Recent::iterator entry = recent_.end();
    if (known != byElement_.end()) {
      entry = known->second;
    } else if (auto there = placement != nullptr ? byPlace_.find(*placement) : byPlace_.end(); there != byPlace_.end()) {
      // Made anew where it stood: the same element, now under this handle.
      entry = there->second;
      byElement_.erase(entry->element);
      released.push_back(std::move(entry->element));
      entry->element = element;
      byElement_.emplace(element, entry);
    }
    if (entry != recent_.end()) {
      recent_.splice(recent_.begin(), recent_, entry);
      entry->window = window;
      if (placement != nullptr) place(entry, placement);
      return "e" + std::to_string(entry->number);
    }
    recent_.push_front(Entry{next_++, element, window, std::nullopt});
    byElement_.emplace(element, recent_.begin());
    byNumber_.emplace(recent_.front().number, recent_.begin());
    place(recent_.begin(), placement);
    ref = "e" + std::to_string(recent_.front().number);
    while (recent_.size() > kStableRefsKept) {
      auto oldest = std::prev(recent_.end());
      place(oldest, nullptr);
      byElement_.erase(oldest->element);
      byNumber_.erase(oldest->number);
      released.push_back(std::move(oldest->element));
      recent_.pop_back();
    }
  }
  return ref;
}

std::optional<StableRefs::Named> StableRefs::find(std::string_view ref) {
  if (!isStableRef(ref)) return std::nullopt;
  auto number = parseInt64(ref.substr(1));
  if (!number || *number <= 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = byNumber_.find(static_cast<std::uint64_t>(*number));
  if (it == byNumber_.end()) return std::nullopt;
  return Named{it->second->element, it->second->window};
}

}  // namespace deskhand
