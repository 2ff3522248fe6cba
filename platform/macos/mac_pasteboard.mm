#include "platform/macos/mac_pasteboard.h"

#import <AppKit/AppKit.h>

#include "platform/macos/mac_values.h"

namespace deskhand::macos {

namespace {

// The seam names types by their identifiers; plain text is the platform's
// own constant.
NSPasteboardType typeNamed(std::string_view type) {
  if (type == platform::kPasteboardTypeString) return NSPasteboardTypeString;
  return nsString(type);
}

class MacPasteboard final : public platform::Pasteboard {
 public:
  platform::PasteboardString stringForType(std::string_view type) override {
    NSPasteboardType named = typeNamed(type);
    if (named == nil) return {};
    NSString* text = [NSPasteboard.generalPasteboard stringForType:named];
    if (text == nil) return {};
    return {textFromCF((__bridge CFStringRef)text), {}};
  }

  void clearContents() override { (void)[NSPasteboard.generalPasteboard clearContents]; }

  bool setString(const std::string& text, std::string_view type) override {
    NSPasteboardType named = typeNamed(type);
    NSString* string = nsString(text);
    if (named == nil || string == nil) return false;
    return [NSPasteboard.generalPasteboard setString:string forType:named];
  }
};

}  // namespace

std::unique_ptr<platform::Pasteboard> makeMacPasteboard() { return std::make_unique<MacPasteboard>(); }

}  // namespace deskhand::macos
