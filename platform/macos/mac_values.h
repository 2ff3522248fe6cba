#pragma once
// Between Core Foundation values and the seam's plain values.
#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/macos/cf_ref.h"
#include "platform/types.h"

#ifdef __OBJC__
@class NSString;
#endif

namespace deskhand::macos {

// Any value another process or the window server handed over: texts,
// numbers, booleans, elements, encoded points and sizes, and lists and
// dictionaries of them (nested no deeper than a sane bound; what lies below
// is cut off as "Other"). Null gives "Other".
platform::Value valueFromCF(CFTypeRef value);

// The text of a string, lossless (unpaired surrogates become U+FFFD).
std::string textFromCF(CFStringRef text);

// A new string holding the text; none when the text is not UTF-8.
CFRef<CFStringRef> cfString(std::string_view text);

// What a seam value becomes when written to an element: booleans, numbers,
// texts, elements, points and sizes; none for what an attribute cannot take.
CFRef<CFTypeRef> cfFromValue(const platform::Value& value);

#ifdef __OBJC__
// The same text as a string object; nil when the text is not UTF-8.
NSString* nsString(std::string_view text);
#endif

}  // namespace deskhand::macos
