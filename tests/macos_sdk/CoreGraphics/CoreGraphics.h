// Stand-in for the type check (see ../README.md): the Core Graphics types,
// constants and functions deskhand's macOS backend calls, from the public
// documentation.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#pragma clang assume_nonnull begin

// Declares the geometry, window-list, event and bitmap parts of Core Graphics for type-checking.
// An input event is made by a CGEventCreate function, adjusted with the CGEventSet functions, then
// sent by CGEventPost or CGEventPostToPid. To get at an image's pixels, a caller creates a colour
// space and a bitmap context over a buffer, then draws the image into it. References from the
// Create and Copy functions may be null and otherwise belong to the caller, who has to release
// them.
typedef double CGFloat;
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;

// Takes a size, not a far corner: CGRectMake(10, 20, 300, 200) reaches x 310 and y 220.
static inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  CGRect rect = {{x, y}, {width, height}};
  return rect;
}

typedef uint32_t CGWindowID;
typedef uint32_t CGDirectDisplayID;
typedef uint16_t CGKeyCode;

// The window list.
typedef uint32_t CGWindowListOption;
// These are bit flags to be joined with |. On-screen windows without desktop elements is 1 | 16 =
// 17, which still converts to CGWindowListOption without a cast because the underlying type is
// fixed.
enum : CGWindowListOption {
  kCGWindowListOptionAll = 0,
  kCGWindowListOptionOnScreenOnly = 1 << 0,
  kCGWindowListExcludeDesktopElements = 1 << 4,
};

// Events.
typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventSource* CGEventSourceRef;

// The underlying type has to be signed because the private state is -1.
enum CGEventSourceStateID : int32_t {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};
enum CGEventType : uint32_t {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventRightMouseDown = 3,
  kCGEventRightMouseUp = 4,
  kCGEventMouseMoved = 5,
  kCGEventLeftMouseDragged = 6,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventScrollWheel = 22,
  kCGEventOtherMouseDown = 25,
  kCGEventOtherMouseUp = 26,
};
enum CGMouseButton : uint32_t { kCGMouseButtonLeft = 0, kCGMouseButtonRight = 1, kCGMouseButtonCenter = 2 };
enum CGScrollEventUnit : uint32_t { kCGScrollEventUnitPixel = 0, kCGScrollEventUnitLine = 1 };
enum CGEventTapLocation : uint32_t { kCGHIDEventTap = 0, kCGSessionEventTap = 1, kCGAnnotatedSessionEventTap = 2 };
// The click state is 2 on the second click of a double click. The user-data field carries a number
// of the sender's choosing along with the event, and the protocol tests look for it under key 42.
enum CGEventField : uint32_t { kCGMouseEventClickState = 1, kCGEventSourceUserData = 42 };
typedef uint64_t CGEventFlags;

// Images and bitmap contexts.
typedef struct CGImage* CGImageRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGContext* CGContextRef;
typedef uint32_t CGBitmapInfo;
enum CGImageAlphaInfo : uint32_t { kCGImageAlphaNone = 0, kCGImageAlphaNoneSkipLast = 5, kCGImageAlphaNoneSkipFirst = 6 };
// Byte order is joined with a CGImageAlphaInfo value to describe a pixel. Little with
// NoneSkipFirst is 8192 | 6 = 8198 and puts the bytes in memory as B, G, R, unused; Big with
// NoneSkipLast gives R, G, B, unused.
enum : CGBitmapInfo { kCGBitmapByteOrder32Little = 2 << 12, kCGBitmapByteOrder32Big = 4 << 12 };

extern "C" {
CFArrayRef _Nullable CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);
CFDictionaryRef _Nullable CGSessionCopyCurrentDictionary(void);

bool CGPreflightScreenCaptureAccess(void);
bool CGRequestScreenCaptureAccess(void);

CGDirectDisplayID CGMainDisplayID(void);
CGRect CGDisplayBounds(CGDirectDisplayID display);

CGEventSourceRef _Nullable CGEventSourceCreate(CGEventSourceStateID stateID);
// The result is in seconds, so an idle time of 4.2 has to be multiplied by 1000 to be given as
// 4200 ms.
CFTimeInterval CGEventSourceSecondsSinceLastEventType(CGEventSourceStateID stateID, CGEventType eventType);
CGEventRef _Nullable CGEventCreateMouseEvent(CGEventSourceRef _Nullable source, CGEventType mouseType,
                                             CGPoint mouseCursorPosition, CGMouseButton mouseButton);
CGEventRef _Nullable CGEventCreateKeyboardEvent(CGEventSourceRef _Nullable source, CGKeyCode virtualKey, bool keyDown);
// wheelCount says how many of the three deltas count. wheel1 is vertical and wheel2 horizontal, so
// horizontal scrolling needs a count of at least 2.
CGEventRef _Nullable CGEventCreateScrollWheelEvent2(CGEventSourceRef _Nullable source, CGScrollEventUnit units,
                                                    uint32_t wheelCount, int32_t wheel1, int32_t wheel2,
                                                    int32_t wheel3);
void CGEventKeyboardSetUnicodeString(CGEventRef _Nullable event, UniCharCount stringLength,
                                     const UniChar* _Nullable unicodeString);
void CGEventSetFlags(CGEventRef _Nullable event, CGEventFlags flags);
void CGEventSetIntegerValueField(CGEventRef _Nullable event, CGEventField field, int64_t value);
void CGEventSetLocation(CGEventRef _Nullable event, CGPoint location);
CGEventRef _Nullable CGEventCreate(CGEventSourceRef _Nullable source);
CGPoint CGEventGetLocation(CGEventRef _Nullable event);
void CGEventPost(CGEventTapLocation tap, CGEventRef _Nullable event);
void CGEventPostToPid(pid_t pid, CGEventRef _Nullable event);

size_t CGImageGetWidth(CGImageRef _Nullable image);
size_t CGImageGetHeight(CGImageRef _Nullable image);
CGColorSpaceRef _Nullable CGColorSpaceCreateDeviceRGB(void);
// A buffer passed as data has to hold bytesPerRow * height bytes and outlive the context: 100 by
// 50 pixels at 400 bytes a row needs 20000.
CGContextRef _Nullable CGBitmapContextCreate(void* _Nullable data, size_t width, size_t height,
                                             size_t bitsPerComponent, size_t bytesPerRow,
                                             CGColorSpaceRef _Nullable space, uint32_t bitmapInfo);
void CGContextDrawImage(CGContextRef _Nullable c, CGRect rect, CGImageRef _Nullable image);
}

#pragma clang assume_nonnull end
