#include "platform/macos/mac_window_server.h"

#include <CoreGraphics/CoreGraphics.h>

#include "platform/macos/cf_ref.h"
#include "platform/macos/mac_values.h"

namespace deskhand::macos {

namespace {

// The entries keep the window server's own key names ("kCGWindowNumber"…),
// which are the texts of its key constants: the seam's names are those.
class MacWindowServer final : public platform::WindowServer {
 public:
  std::optional<platform::Value> copyWindowList(std::uint32_t options, platform::WindowNumber relativeTo) override {
    auto list = CFRef<CFArrayRef>::adopt(CGWindowListCopyWindowInfo(options, relativeTo));
    if (!list) return std::nullopt;
    return valueFromCF(list.get());
  }

  std::optional<platform::Value> copySessionDictionary() override {
    auto session = CFRef<CFDictionaryRef>::adopt(CGSessionCopyCurrentDictionary());
    if (!session) return std::nullopt;
    return valueFromCF(session.get());
  }
};

}  // namespace

std::unique_ptr<platform::WindowServer> makeMacWindowServer() { return std::make_unique<MacWindowServer>(); }

}  // namespace deskhand::macos
