// An object the framework alone makes, made with init.
#import <ScreenCaptureKit/ScreenCaptureKit.h>

SCWindow* fault() { return [[SCWindow alloc] init]; }
