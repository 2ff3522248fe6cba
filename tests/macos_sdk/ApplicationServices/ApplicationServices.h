// Stand-in for the type check (see ../README.md): the accessibility API of
// Application Services that deskhand's macOS backend calls, from the public
// documentation. (The private window-number call is declared by the backend.)
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#pragma clang assume_nonnull begin

// Both point to structs that are never defined, so they can be passed but not looked into. Being
// distinct types, they cannot be swapped by mistake; coming back from CFTypeRef takes a cast.
typedef const struct __AXUIElement* AXUIElementRef;
typedef const struct __AXValue* AXValueRef;

// Success is zero, so a result is compared with kAXErrorSuccess and not tested as a truth value.
enum AXError : int32_t {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorInvalidUIElement = -25202,
  kAXErrorInvalidUIElementObserver = -25203,
  kAXErrorCannotComplete = -25204,
  kAXErrorAttributeUnsupported = -25205,
  kAXErrorActionUnsupported = -25206,
  kAXErrorNotificationUnsupported = -25207,
  kAXErrorNotImplemented = -25208,
  kAXErrorNotificationAlreadyRegistered = -25209,
  kAXErrorNotificationNotRegistered = -25210,
  kAXErrorAPIDisabled = -25211,
  kAXErrorNoValue = -25212,
  kAXErrorParameterizedAttributeUnsupported = -25213,
  kAXErrorNotEnoughPrecision = -25214,
};

enum AXValueType : UInt32 {
  kAXValueTypeIllegal = 0,
  kAXValueTypeCGPoint = 1,
  kAXValueTypeCGSize = 2,
  kAXValueTypeCGRect = 3,
  kAXValueTypeCFRange = 4,
  kAXValueTypeAXError = 5,
};

extern "C" {
extern const CFStringRef kAXTrustedCheckOptionPrompt;

Boolean AXIsProcessTrusted(void);
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef _Nullable options);

// Compared with CFGetTypeID of a copied value before that value is cast to AXUIElementRef.
CFTypeID AXUIElementGetTypeID(void);
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds);
// The out pointer itself must not be null, though what it receives may be. By the Copy rule the
// caller owns the value and must release it.
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef _Nullable* _Nonnull value);
AXError AXUIElementCopyActionNames(AXUIElementRef element, CFArrayRef _Nullable* _Nonnull names);
AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action);
AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value);

CFTypeID AXValueGetTypeID(void);
AXValueType AXValueGetType(AXValueRef value);
// The type decides how many bytes are written through valuePtr: kAXValueTypeCGPoint needs a
// CGPoint there. A false result means nothing usable was stored.
Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr);
AXValueRef _Nullable AXValueCreate(AXValueType theType, const void* valuePtr);
}

#pragma clang assume_nonnull end
