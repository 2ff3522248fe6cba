#pragma once
// An accessibility element of another process, as the seam holds it.
#include <ApplicationServices/ApplicationServices.h>

#include <utility>

#include "platform/macos/cf_ref.h"
#include "platform/types.h"

namespace deskhand::macos {

class MacElement final : public platform::ElementObject {
 public:
  explicit MacElement(CFRef<AXUIElementRef> ref) : ref_(std::move(ref)) {}
  AXUIElementRef ref() const { return ref_.get(); }
  // Two references to one element compare equal (the platform's equality).
  bool sameAs(const platform::ElementObject& other) const override {
    const auto* o = dynamic_cast<const MacElement*>(&other);
    return o != nullptr && CFEqual(o->ref(), ref());
  }
  std::size_t identityHash() const override { return static_cast<std::size_t>(CFHash(ref())); }

 private:
  CFRef<AXUIElementRef> ref_;
};

// The platform element behind a handle, or null for a handle of another
// backend (or none).
inline AXUIElementRef axElement(const platform::Element& element) {
  const auto* mine = dynamic_cast<const MacElement*>(element.get());
  return mine != nullptr ? mine->ref() : nullptr;
}

}  // namespace deskhand::macos
