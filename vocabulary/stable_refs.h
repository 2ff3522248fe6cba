#pragma once
// Refs that name one element for as long as the helper runs ("e12"). An
// element gets the next number the first time any view of its window
// (snapshot, search, observation) shows it, and the same number whenever one
// shows it again, so those views can be mixed and a ref never comes to mean
// another element. The most recently shown kStableRefsKept are remembered; a
// ref older than those is stale, as is one whose element has gone.
//
// An element the platform makes anew whenever it is read (a transient one:
// see platform::ElementObject::transient) is the same element when it
// stands where it stood: under the same nearest lasting ancestor, by the
// same steps down (index in its parent, role and name at each). It then
// keeps its ref, which from then on names the handle read last.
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

// Where a transient element stands: its nearest ancestor that is not
// transient, and the steps from there down to it.
struct Placement {
  platform::Element anchor;
  std::string steps;
};

class StableRefs {
 public:
  // The element's ref, made when it has none. `placement` tells a
  // transient element (absent for the others).
  std::string refFor(const platform::Element& element, platform::WindowNumber window,
                     const Placement* placement = nullptr);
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
  struct PlaceHash {
    std::size_t operator()(const Placement& p) const {
      return Hash()(p.anchor) ^ (std::hash<std::string>()(p.steps) * 31);
    }
  };
  struct SamePlace {
    bool operator()(const Placement& a, const Placement& b) const {
      return a.steps == b.steps && Same()(a.anchor, b.anchor);
    }
  };
  struct Entry {
    std::uint64_t number;
    platform::Element element;
    platform::WindowNumber window;
    std::optional<Placement> place;
  };
  using Recent = std::list<Entry>;  // most recently shown first

  // Files the entry under its placement (or under none).
  void place(Recent::iterator entry, const Placement* placement);

  std::mutex mutex_;
  std::uint64_t next_ = 1;
  Recent recent_;
  std::unordered_map<platform::Element, Recent::iterator, Hash, Same> byElement_;
  std::unordered_map<std::uint64_t, Recent::iterator> byNumber_;
  std::unordered_map<Placement, Recent::iterator, PlaceHash, SamePlace> byPlace_;
};

}  // namespace deskhand
