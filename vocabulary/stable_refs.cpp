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

std::string StableRefs::refFor(const platform::Element& element, platform::WindowNumber window) {
  std::vector<platform::Element> released;  // released outside the lock: that may call into the platform
  std::string ref;
  {
    std::lock_guard lock(mutex_);
    if (auto it = byElement_.find(element); it != byElement_.end()) {
      recent_.splice(recent_.begin(), recent_, it->second);
      it->second->window = window;
      return "e" + std::to_string(it->second->number);
    }
    recent_.push_front(Entry{next_++, element, window});
    byElement_.emplace(element, recent_.begin());
    byNumber_.emplace(recent_.front().number, recent_.begin());
    ref = "e" + std::to_string(recent_.front().number);
    while (recent_.size() > kStableRefsKept) {
      Entry& oldest = recent_.back();
      byElement_.erase(oldest.element);
      byNumber_.erase(oldest.number);
      released.push_back(std::move(oldest.element));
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
