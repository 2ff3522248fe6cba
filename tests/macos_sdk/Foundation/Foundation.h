// Stand-in for the type check (see ../README.md): the Foundation classes,
// the Objective-C basics and the dispatch calls deskhand's macOS backend
// uses, from the public documentation.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

// Declares the Foundation classes and dispatch calls that Objective-C++ code needs to compile,
// together with the availability macros. A child process goes through NSTask: set the executable,
// arguments and outputs, launch, wait for exit, then read the status. A long-running process adds
// a port to the main NSRunLoop and runs it, and other threads hand work to the main thread with
// dispatch_async on the main queue.
typedef bool BOOL;
// The compiler's own boolean literals, rather than 1 and 0, let @YES box as a boolean.
#define YES __objc_yes
#define NO __objc_no
#define nil nullptr
// Availability, as the SDK's <Availability.h> and <Foundation/NSObjCRuntime.h>
// spell it: checked by the compiler against the deployment target.
// API_AVAILABLE(macos(14.0)) and API_DEPRECATED("why", macos(10.0, 14.0)),
// macOS alone.
#define DH_STANDIN_AVAILABLE_macos(version) __attribute__((availability(macos, introduced = version)))
// Leaves the parenthesis after availability open on purpose, so that API_DEPRECATED can add the
// message and close it. API_DEPRECATED("old", macos(10.0, 14.0)) becomes availability(macos,
// introduced = 10.0, deprecated = 14.0, message = "old") inside the attribute.
#define DH_STANDIN_DEPRECATED_macos(since, until) availability(macos, introduced = since, deprecated = until
// Pasting joins the prefix to the word macos, and the version in parentheses then becomes that
// macro's argument. Another platform name would need its own pair of DH_STANDIN macros.
#define API_AVAILABLE(platform) DH_STANDIN_AVAILABLE_##platform
#define API_DEPRECATED(why, platform) __attribute__((DH_STANDIN_DEPRECATED_##platform, message = why)))
#define NS_UNAVAILABLE __attribute__((unavailable))
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef unsigned short unichar;
typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

typedef struct _NSRange {
  NSUInteger location;
  NSUInteger length;
} NSRange;

#pragma clang assume_nonnull begin

// Without this attribute clang warns that the class has no superclass.
__attribute__((objc_root_class))
@interface NSObject
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end

typedef struct {
  // The code the compiler generates for a for-in loop uses these fields directly, so their order
  // and types must stay. The loop asks for batches until the count is 0 and watches the value
  // behind mutationsPtr to catch a change to the collection.
  unsigned long state;
  id __unsafe_unretained _Nullable* _Nullable itemsPtr;
  unsigned long* _Nullable mutationsPtr;
  unsigned long extra[5];
} NSFastEnumerationState;

@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

@interface NSString : NSObject
@property(readonly) NSUInteger length;
- (nullable instancetype)initWithBytes:(const void*)bytes length:(NSUInteger)len encoding:(NSStringEncoding)encoding;
@end

@interface NSNumber : NSObject
@property(readonly) unsigned int unsignedIntValue;
@property(readonly) double doubleValue;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
- (ObjectType)objectAtIndex:(NSUInteger)index;
- (ObjectType)objectAtIndexedSubscript:(NSUInteger)idx;
@end

@interface NSMutableArray<ObjectType> : NSArray<ObjectType>
- (void)addObject:(ObjectType)anObject;
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
- (nullable ObjectType)objectForKey:(KeyType)aKey;
@end

@interface NSError : NSObject
@property(readonly, copy) NSString* localizedDescription;
@end

@interface NSURL : NSObject
+ (nullable instancetype)URLWithString:(NSString*)URLString;
+ (NSURL*)fileURLWithPath:(NSString*)path;
@property(nullable, readonly, copy) NSString* path;
@end

@interface NSFileHandle : NSObject
@property(class, readonly, strong) NSFileHandle* fileHandleWithNullDevice;
@end

@interface NSTask : NSObject
@property(nullable, copy) NSURL* executableURL;
@property(nullable, copy) NSArray<NSString*>* arguments;
@property(nullable, retain) id standardOutput;
@property(nullable, retain) id standardError;
// Valid only once the task has ended, so waitUntilExit comes first. If launchAndReturnError:
// returned NO, there is no process to wait for and no status to read.
@property(readonly) int terminationStatus;
- (BOOL)launchAndReturnError:(out NSError* _Nullable* _Nullable)error;
- (void)waitUntilExit;
@end

@interface NSPort : NSObject
+ (NSPort*)port;
@end
@interface NSMachPort : NSPort
@end

typedef NSString* NSRunLoopMode;
// NSRunLoop's run returns at once when the loop has no input source, so a port is added in this
// mode first to keep it waiting.
extern "C" NSRunLoopMode const NSDefaultRunLoopMode;
@interface NSRunLoop : NSObject
@property(class, readonly, strong) NSRunLoop* mainRunLoop;
- (void)addPort:(NSPort*)aPort forMode:(NSRunLoopMode)mode;
- (void)run;
@end

// Dispatch: Objective-C objects under ARC.
@protocol OS_dispatch_queue
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef void (^dispatch_block_t)(void);
extern "C" {
// Blocks on this queue run only while the main thread services its run loop or the queue itself.
dispatch_queue_t dispatch_get_main_queue(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
}

#pragma clang assume_nonnull end
