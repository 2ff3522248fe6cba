#pragma once
// Refs that name one element for as long as the helper runs ("e12"). An
// element gets the next number the first time any view of its window
// (snapshot, search, observation) shows it, and the same number whenever one
// shows it again, so those views can be mixed and a ref never comes to mean
// another element. The most recently shown kStableRefsKept are remembered; a
// ref older than those is stale, as is one whose element has gone.
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/types.h"

namespace deskhand {

constexpr std::size_t kStableRefsKept = 50000;

class StableRefs {
 public:
  // The element's ref, made when it has none.
  std::string refFor(const platform::Element& element, platform::WindowNumber window);
  // Whether the text has the form of a stable ref.
  static bool isStableRef(std::string_view ref);
  struct Named {
    platform::Element element;
    platform::WindowNumber window;
  };
  // The element a ref names, or none when it is not remembered.
  std::optional<Named> find(std::string_view ref);

 private:
  struct Hash {
    std::size_t operator()(const platform::Element& e) const { return e ? e->identityHash() : 0; }
  };
  struct Same {
    bool operator()(const platform::Element& a, const platform::Element& b) const {
      return a && b ? a->sameAs(*b) : a == b;
    }
  };
  struct Entry {
    std::uint64_t number;
    platform::Element element;
    platform::WindowNumber window;
  };
  using Recent = std::list<Entry>;  // most recently shown first

  std::mutex mutex_;
  std::uint64_t next_ = 1;
  Recent recent_;
  std::unordered_map<platform::Element, Recent::iterator, Hash, Same> byElement_;
  std::unordered_map<std::uint64_t, Recent::iterator> byNumber_;
};

}  // namespace deskhand
