// A misspelled selector.
#import <AppKit/AppKit.h>

void fault() { [NSPasteboard.generalPasteboard setString:@"x" forTyp:NSPasteboardTypeString]; }
