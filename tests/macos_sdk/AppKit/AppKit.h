// Stand-in for the type check (see ../README.md): the AppKit classes
// deskhand's macOS backend uses, from the public documentation.
#pragma once
#include <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

enum NSApplicationActivationPolicy : NSInteger {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};
typedef NSUInteger NSApplicationActivationOptions;
// These are bits to be combined. The enum has no name and the option type is a plain integer, so 1
// | 2 gives 3 and passes as an argument without a cast.
enum : NSApplicationActivationOptions {
  NSApplicationActivateAllWindows = 1 << 0,
  NSApplicationActivateIgnoringOtherApps = 1 << 1,
};

@interface NSApplication : NSObject
@property(class, readonly, strong) __kindof NSApplication* sharedApplication;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

@interface NSRunningApplication : NSObject
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@property(readonly) NSApplicationActivationPolicy activationPolicy;
@property(readonly) pid_t processIdentifier;
// Inside the nonnull region only what is marked nullable may be nil. A process that runs from no
// bundle has no identifier, so callers need another way to name it.
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@property(nullable, readonly, copy) NSURL* executableURL;
@property(nullable, readonly, copy) NSString* localizedName;
- (BOOL)activateWithOptions:(NSApplicationActivationOptions)options;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(readonly, copy) NSArray<NSRunningApplication*>* runningApplications;
@property(nullable, readonly, strong) NSRunningApplication* frontmostApplication;
- (BOOL)openURL:(NSURL*)url;
@end

typedef NSString* NSDeviceDescriptionKey;
@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
// The values are typed `id`, so the compiler does not check what a caller takes out of the
// dictionary.
@property(readonly, copy) NSDictionary<NSDeviceDescriptionKey, id>* deviceDescription;
@property(readonly, copy) NSString* localizedName;
// Pixels per point: at 2, a screen 100 points wide is 200 pixels wide.
@property(readonly) CGFloat backingScaleFactor;
@end

typedef NSString* NSPasteboardType;
extern "C" NSPasteboardType const NSPasteboardTypeString;
// clearContents has to come before setString:forType:, since it makes the caller the pasteboard's
// owner. stringForType: gives nil when there is no text to read.
@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
- (NSInteger)clearContents;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
- (nullable NSString*)stringForType:(NSPasteboardType)dataType;
@end

#pragma clang assume_nonnull end
