// A call to an API newer than the deployment target (macOS 14.0), without
// an @available check.
#import <ScreenCaptureKit/ScreenCaptureKit.h>

void fault() {
  [SCScreenshotManager captureImageInRect:CGRectMake(0, 0, 1, 1)
                        completionHandler:^(CGImageRef image, NSError* error) {
                          (void)image;
                          (void)error;
                        }];
}
