#include "platform/macos/mac_screens.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include "platform/macos/mac_values.h"

namespace deskhand::macos {

namespace {

class MacScreens final : public platform::Screens {
 public:
  platform::DisplayId mainDisplayId() override { return CGMainDisplayID(); }

  std::vector<platform::Screen> screens() override {
    std::vector<platform::Screen> out;
    for (NSScreen* screen in NSScreen.screens) {
      platform::Screen s;
      s.deviceDescription = valueFromCF((__bridge CFDictionaryRef)screen.deviceDescription);
      s.localizedName = textFromCF((__bridge CFStringRef)screen.localizedName);
      s.backingScaleFactor = screen.backingScaleFactor;
      out.push_back(std::move(s));
    }
    return out;
  }

  platform::Rect displayBounds(platform::DisplayId id) override {
    const CGRect r = CGDisplayBounds(id);
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
  }
};

}  // namespace

std::unique_ptr<platform::Screens> makeMacScreens() { return std::make_unique<MacScreens>(); }

}  // namespace deskhand::macos
