#pragma once
#include <string>

#include "platform/types.h"

namespace deskhand::fake {

struct FakeElement;

// An element of the fake desktop: its node, or until resolved, the id a
// fixture named it by.
class FakeElementHandle final : public platform::ElementObject {
 public:
  FakeElementHandle(FakeElement* node, std::string id) : node(node), id(std::move(id)) {}
  FakeElement* node;
  std::string id;
};

}  // namespace deskhand::fake
