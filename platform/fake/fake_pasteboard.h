#pragma once
// A clipboard that holds text.
#include "platform/fake/fake_world.h"
#include "platform/pasteboard.h"

namespace deskhand::fake {

class FakePasteboard final : public platform::Pasteboard {
 public:
  explicit FakePasteboard(FakeWorld& world) : world_(world) {}

  platform::PasteboardString stringForType(std::string_view type) override;
  void clearContents() override;
  bool setString(const std::string& text, std::string_view type) override;

 private:
  FakeWorld& world_;
};

}  // namespace deskhand::fake
