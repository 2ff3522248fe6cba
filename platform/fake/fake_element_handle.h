#pragma once
#include <string>

#include "platform/types.h"

namespace deskhand::fake {

struct FakeElement;

// An element of the fake desktop: its node, or until resolved, the id a
// fixture named it by.
class FakeElementHandle final : public platform::ElementObject {
 public:
  FakeElementHandle(FakeElement* node, std::string id, bool remade = false)
      : node(node), id(std::move(id)), remade(remade) {}
  // The fake's elements are their ids.
  bool sameAs(const platform::ElementObject& other) const override {
    const auto* o = dynamic_cast<const FakeElementHandle*>(&other);
    return o != nullptr && o->id == id;
  }
  std::size_t identityHash() const override { return std::hash<std::string>()(id); }
  bool transient() const override { return remade; }
  FakeElement* node;
  std::string id;
  // Made anew with each list of its parent's children (a fixture's
  // "transient" element): each such handle has an id of its own.
  bool remade;
};

}  // namespace deskhand::fake
