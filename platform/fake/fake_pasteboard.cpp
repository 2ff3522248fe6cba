#include "platform/fake/fake_pasteboard.h"

#include <mutex>
#include <shared_mutex>

namespace deskhand::fake {

platform::PasteboardString FakePasteboard::stringForType(std::string_view type) {
  std::shared_lock lock(world_.mutex);
  if (type != platform::kPasteboardTypeString) return {};
  if (!world_.pasteboardReadFailure.empty()) return {std::nullopt, world_.pasteboardReadFailure};
  return {world_.pasteboardText, {}};
}

void FakePasteboard::clearContents() {
  {
    std::lock_guard lock(world_.mutex);
    world_.pasteboardText.reset();
    world_.pasteboardOtherTypes.clear();
  }
  world_.record({{"effect", "clipboardClear"}});
}

bool FakePasteboard::setString(const std::string& text, std::string_view type) {
  {
    std::lock_guard lock(world_.mutex);
    if (world_.pasteboardRefuses) return false;
    if (type == platform::kPasteboardTypeString) world_.pasteboardText = text;
  }
  world_.record({{"effect", "clipboardSet"}, {"text", text}, {"type", type}});
  return true;
}

}  // namespace deskhand::fake
