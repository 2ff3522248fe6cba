// Stand-in for the type check (see ../README.md): the ScreenCaptureKit
// classes deskhand's macOS backend uses (macOS 14), from the public
// documentation, with the macOS version that introduced each and the
// initialisers the classes do not offer.
#pragma once
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

// Describes the ScreenCaptureKit classes for taking one still picture. SCShareableContent hands
// its lists of windows, displays and applications to a completion handler; the caller wraps a
// window or display from them in an SCContentFilter, puts the output size in an
// SCStreamConfiguration and passes both to SCScreenshotManager, which delivers the image to a
// second handler. The availability marks let the compiler flag a call that is newer than the
// deployment target and has no @available guard. Where init and new are unavailable, instances
// come only from the framework.
API_AVAILABLE(macos(12.3))
@interface SCRunningApplication : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@property(readonly) pid_t processID;
@property(readonly) NSString* bundleIdentifier;
@property(readonly) NSString* applicationName;
@end

API_AVAILABLE(macos(12.3))
@interface SCWindow : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@property(readonly) CGWindowID windowID;
@property(readonly) CGRect frame;
@property(readonly, nullable) NSString* title;
// Ordinary windows are on layer 0; menu-bar items and other system surfaces sit on higher ones.
@property(readonly) NSInteger windowLayer;
// When this is nil, reading processID through it gives 0 rather than failing, so test for nil
// before using the pid.
@property(readonly, nullable) SCRunningApplication* owningApplication;
@property(readonly, getter=isOnScreen) BOOL onScreen;
@end

API_AVAILABLE(macos(12.3))
@interface SCDisplay : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@property(readonly) CGDirectDisplayID displayID;
@property(readonly) NSInteger width;
@property(readonly) NSInteger height;
@property(readonly) CGRect frame;
@end

API_AVAILABLE(macos(12.3))
@interface SCShareableContent : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
+ (void)getShareableContentExcludingDesktopWindows:(BOOL)excludeDesktopWindows
                               onScreenWindowsOnly:(BOOL)onScreenWindowsOnly
                                 completionHandler:(void (^)(SCShareableContent* _Nullable shareableContent,
                                                             NSError* _Nullable error))completionHandler;
// The handler may receive nil content along with an error, and reading this list from nil gives
// nil, which looks like having no windows. Check the content first.
@property(readonly) NSArray<SCWindow*>* windows;
@property(readonly) NSArray<SCDisplay*>* displays;
@property(readonly) NSArray<SCRunningApplication*>* applications;
@end

API_AVAILABLE(macos(12.3))
@interface SCContentFilter : NSObject
- (instancetype)initWithDesktopIndependentWindow:(SCWindow*)window;
- (instancetype)initWithDisplay:(SCDisplay*)display
          excludingApplications:(NSArray<SCRunningApplication*>*)applications
               exceptingWindows:(NSArray<SCWindow*>*)exceptingWindows;
// Pixels per point, for turning contentRect into the configuration's pixel size: 800 points at
// scale 2 need a width of 1600. It is newer than the class, so it carries its own availability
// mark.
@property(readonly) float pointPixelScale API_AVAILABLE(macos(14.0));
@property(readonly) CGRect contentRect API_AVAILABLE(macos(14.0));
@end

API_AVAILABLE(macos(12.3))
@interface SCStreamConfiguration : NSObject
@property size_t width;
@property size_t height;
@property BOOL showsCursor;
@property BOOL capturesAudio API_AVAILABLE(macos(13.0));
@end

API_AVAILABLE(macos(14.0))
@interface SCScreenshotManager : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
+ (void)captureImageWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)config
             completionHandler:(nullable void (^)(CGImageRef _Nullable sampleBuffer,
                                                  NSError* _Nullable error))completionHandler;
// Newer than the deployment target: for the planted fault that calls it unguarded.
+ (void)captureImageInRect:(CGRect)rect
         completionHandler:(nullable void (^)(CGImageRef _Nullable image,
                                              NSError* _Nullable error))completionHandler API_AVAILABLE(macos(15.2));
@end

#pragma clang assume_nonnull end
