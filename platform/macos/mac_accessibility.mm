#include "platform/macos/mac_accessibility.h"

#include <ApplicationServices/ApplicationServices.h>

#include <memory>

#include "platform/element_reading.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/mac_element.h"
#include "platform/macos/mac_values.h"

// The window server's number of a window element. Not in the public headers;
// a C function of the accessibility framework, so declared with C linkage (a
// C++ declaration would ask the linker for a mangled name it does not have).
extern "C" AXError _AXUIElementGetWindow(AXUIElementRef element, CGWindowID* identifier);

namespace deskhand::macos {

namespace {

namespace ax = platform::ax;

class MacAccessibility final : public platform::Accessibility {
 public:
  bool isProcessTrusted() override { return AXIsProcessTrusted() != 0; }

  void promptForTrust() override {
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {kCFBooleanTrue};
    auto options = CFRef<CFDictionaryRef>::adopt(CFDictionaryCreate(
        kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!options) return;
    (void)AXIsProcessTrustedWithOptions(options.get());
  }

  platform::Element createApplication(platform::Pid pid) override {
    return std::make_shared<const MacElement>(CFRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(pid)));
  }

  void setMessagingTimeout(const platform::Element& application, float seconds) override {
    if (AXUIElementRef element = axElement(application)) (void)AXUIElementSetMessagingTimeout(element, seconds);
  }

  platform::CopyResult copyAttributeValue(const platform::Element& element, std::string_view attribute) override {
    AXUIElementRef target = axElement(element);
    auto name = cfString(attribute);
    if (target == nullptr || !name) return {ax::kIllegalArgument, std::nullopt};
    CFRef<CFTypeRef> value;
    const AXError code = AXUIElementCopyAttributeValue(target, name.get(), value.out());
    platform::CopyResult result{code, std::nullopt};
    if (code == kAXErrorSuccess && value) result.value = valueFromCF(value.get());
    return result;
  }

  platform::CopyResult copyActionNames(const platform::Element& element) override {
    AXUIElementRef target = axElement(element);
    if (target == nullptr) return {ax::kIllegalArgument, std::nullopt};
    CFRef<CFArrayRef> names;
    const AXError code = AXUIElementCopyActionNames(target, names.out());
    platform::CopyResult result{code, std::nullopt};
    if (code == kAXErrorSuccess && names) result.value = valueFromCF(names.get());
    return result;
  }

  std::int32_t performAction(const platform::Element& element, std::string_view action) override {
    AXUIElementRef target = axElement(element);
    auto name = cfString(action);
    if (target == nullptr || !name) return ax::kIllegalArgument;
    return AXUIElementPerformAction(target, name.get());
  }

  std::int32_t setAttributeValue(const platform::Element& element, std::string_view attribute,
                                 const platform::Value& value) override {
    AXUIElementRef target = axElement(element);
    auto name = cfString(attribute);
    auto written = cfFromValue(value);
    if (target == nullptr || !name || !written) return ax::kIllegalArgument;
    return AXUIElementSetAttributeValue(target, name.get(), written.get());
  }

  // The accessibility API answers one attribute a call; there are no round
  // trips to gather.
  std::vector<platform::ElementReading> readElements(const std::vector<platform::Element>& elements,
                                                     const std::vector<std::string>& attributes,
                                                     const std::vector<std::string>& unlessSecure) override {
    return platform::readElementsOneByOne(*this, elements, attributes, unlessSecure);
  }

  platform::WindowNumberResult windowNumber(const platform::Element& window) override {
    AXUIElementRef target = axElement(window);
    if (target == nullptr) return {ax::kIllegalArgument, 0};
    CGWindowID number = 0;
    const AXError code = _AXUIElementGetWindow(target, &number);
    return {code, number};
  }
};

}  // namespace

std::unique_ptr<platform::Accessibility> makeMacAccessibility() { return std::make_unique<MacAccessibility>(); }

}  // namespace deskhand::macos
