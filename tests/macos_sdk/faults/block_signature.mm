// A completion block with the wrong parameters.
#import <ScreenCaptureKit/ScreenCaptureKit.h>

void fault() {
  [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                             onScreenWindowsOnly:NO
                                               completionHandler:^(SCShareableContent* content, NSString* error) {
                                                 (void)content;
                                                 (void)error;
                                               }];
}
