#include "platform/macos/mac_values.h"

#include <ApplicationServices/ApplicationServices.h>
#import <Foundation/Foundation.h>

#include <memory>
#include <vector>

#include "platform/macos/mac_element.h"
#include "text/utf8.h"

namespace deskhand::macos {

namespace {

using platform::Value;

// Another process decides how deep its values nest; nothing it sends may
// take the reader's stack with it.
constexpr int kDeepestNesting = 32;

Value fromCF(CFTypeRef value, int depth) {
  if (value == nullptr) return Value::other("null");
  if (depth > kDeepestNesting) return Value::other("nested too deep");
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) return Value::string(textFromCF(static_cast<CFStringRef>(value)));
  if (type == CFBooleanGetTypeID()) return Value::boolean(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0);
  if (type == CFNumberGetTypeID()) {
    double number = 0;
    // A 64-bit integer beyond 2^53 comes back rounded, which is all a double can hold.
    (void)CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
    return Value::numeric(number);
  }
  if (type == AXUIElementGetTypeID()) {
    auto element = CFRef<AXUIElementRef>::retain(static_cast<AXUIElementRef>(value));
    return Value::of(std::make_shared<const MacElement>(std::move(element)));
  }
  if (type == AXValueGetTypeID()) {
    auto encoded = static_cast<AXValueRef>(value);
    switch (AXValueGetType(encoded)) {
      case kAXValueTypeCGPoint: {
        CGPoint p{0, 0};
        if (AXValueGetValue(encoded, kAXValueTypeCGPoint, &p) != 0) return Value::ofPoint({p.x, p.y});
        break;
      }
      case kAXValueTypeCGSize: {
        CGSize s{0, 0};
        if (AXValueGetValue(encoded, kAXValueTypeCGSize, &s) != 0) return Value::ofSize({s.width, s.height});
        break;
      }
      default:
        break;
    }
    return Value::other("encoded value");
  }
  if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    const CFIndex count = CFArrayGetCount(array);
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (CFIndex i = 0; i < count; ++i) items.push_back(fromCF(CFArrayGetValueAtIndex(array, i), depth + 1));
    return Value::listOf(std::move(items));
  }
  if (type == CFDictionaryGetTypeID()) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    const CFIndex count = CFDictionaryGetCount(dictionary);
    if (count <= 0) return Value::dict({});
    std::vector<const void*> keys(static_cast<std::size_t>(count)), values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    std::vector<platform::DictionaryEntry> entries;
    entries.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Keys the seam can name are texts; any other key has no name to find it by.
      if (keys[i] == nullptr || CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
      entries.push_back({textFromCF(static_cast<CFStringRef>(keys[i])), fromCF(values[i], depth + 1)});
    }
    return Value::dict(std::move(entries));
  }
  return Value::other("unknown type");
}

}  // namespace

Value valueFromCF(CFTypeRef value) { return fromCF(value, 0); }

std::string textFromCF(CFStringRef text) {
  if (text == nullptr) return {};
  const CFIndex length = CFStringGetLength(text);
  if (length <= 0) return {};
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  static_assert(sizeof(UniChar) == sizeof(char16_t));
  CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
  return utf8FromUtf16(units);
}

CFRef<CFStringRef> cfString(std::string_view text) {
  return CFRef<CFStringRef>::adopt(CFStringCreateWithBytes(kCFAllocatorDefault,
                                                           reinterpret_cast<const UInt8*>(text.data()),
                                                           static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8,
                                                           false));
}

CFRef<CFTypeRef> cfFromValue(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Boolean:
      return CFRef<CFTypeRef>::retain(value.number != 0 ? kCFBooleanTrue : kCFBooleanFalse);
    case Value::Kind::Number: {
      const double number = value.number;
      return CFRef<CFTypeRef>::adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &number));
    }
    case Value::Kind::Text: {
      auto text = cfString(value.text);
      return CFRef<CFTypeRef>::retain(text.get());
    }
    case Value::Kind::Element:
      return CFRef<CFTypeRef>::retain(axElement(value.element));
    case Value::Kind::Point: {
      const CGPoint p{value.point.x, value.point.y};
      return CFRef<CFTypeRef>::adopt(AXValueCreate(kAXValueTypeCGPoint, &p));
    }
    case Value::Kind::Size: {
      const CGSize s{value.size.width, value.size.height};
      return CFRef<CFTypeRef>::adopt(AXValueCreate(kAXValueTypeCGSize, &s));
    }
    default:
      return {};
  }
}

NSString* nsString(std::string_view text) {
  return [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
}

}  // namespace deskhand::macos
