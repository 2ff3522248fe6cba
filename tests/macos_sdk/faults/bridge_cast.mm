// An Objective-C object handed to Core Foundation without a bridge cast.
#import <Foundation/Foundation.h>

CFStringRef fault(NSError* error) { return (CFStringRef)error.localizedDescription; }
