// Stand-in for the type check (see ../README.md): the Core Foundation types
// and functions deskhand's macOS backend calls, from the public documentation.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#pragma clang assume_nonnull begin

// Gives the compiler the C types and calls needed to check code that reads and builds Core
// Foundation values; CFRangeMake alone has a body. The object types point to distinct incomplete
// structs, so a CFStringRef passed as a CFArrayRef is rejected, while CFTypeRef, a const void*,
// takes either. Code holding a CFTypeRef therefore compares CFGetTypeID with, say,
// CFStringGetTypeID before it casts. Inside the assume_nonnull region, _Nullable marks the results
// a caller has to test.
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint16_t UniChar;
typedef uint32_t UInt32;
typedef unsigned long UniCharCount;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef double CFTimeInterval;
typedef UInt32 CFStringEncoding;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;

typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

// The second argument is a count, not an end index: CFRangeMake(2, 3) covers positions 2, 3 and 4.
static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange range = {location, length};
  return range;
}

enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

// The tag has to match the variable behind valuePtr: kCFNumberSInt32Type reads or writes four
// bytes, kCFNumberDoubleType eight. The void pointer hides a mismatch from the compiler.
enum CFNumberType : CFIndex {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberDoubleType = 13,
};

// Only their addresses are passed; the members are the documented ones.
typedef struct {
  CFIndex version;
  const void* _Nullable retain;
  const void* _Nullable release;
  const void* _Nullable copyDescription;
  const void* _Nullable equal;
  const void* _Nullable hash;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
  const void* _Nullable retain;
  const void* _Nullable release;
  const void* _Nullable copyDescription;
  const void* _Nullable equal;
} CFDictionaryValueCallBacks;

extern "C" {
extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeRef CFRetain(CFTypeRef cf);
// Balances a CFRetain or a result from a function with Create or Copy in its name. Results of Get
// functions are borrowed and must not be released. Null is not accepted, so a _Nullable result
// needs a test first.
void CFRelease(CFTypeRef cf);
typedef unsigned long CFHashCode;
CFHashCode CFHash(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CFTypeID CFGetTypeID(CFTypeRef cf);

CFTypeID CFStringGetTypeID(void);
CFTypeID CFNumberGetTypeID(void);
CFTypeID CFBooleanGetTypeID(void);
CFTypeID CFArrayGetTypeID(void);
CFTypeID CFDictionaryGetTypeID(void);

CFIndex CFStringGetLength(CFStringRef theString);
// The buffer needs room for range.length UTF-16 units, and no terminator is added. A character
// outside the basic plane takes two units, in CFStringGetLength too.
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
CFStringRef _Nullable CFStringCreateWithBytes(CFAllocatorRef _Nullable alloc, const UInt8* bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);

Boolean CFBooleanGetValue(CFBooleanRef boolean);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
CFNumberRef _Nullable CFNumberCreate(CFAllocatorRef _Nullable allocator, CFNumberType theType, const void* valuePtr);

CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* _Nullable CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
// Fills two parallel arrays, so keys[i] belongs to values[i]. The caller sizes both from
// CFDictionaryGetCount; passing null skips that side.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void* _Nullable* _Nullable keys,
                                  const void* _Nullable* _Nullable values);
CFDictionaryRef _Nullable CFDictionaryCreate(CFAllocatorRef _Nullable allocator, const void* _Nullable* _Nullable keys,
                                             const void* _Nullable* _Nullable values, CFIndex numValues,
                                             const CFDictionaryKeyCallBacks* _Nullable keyCallBacks,
                                             const CFDictionaryValueCallBacks* _Nullable valueCallBacks);
}

#pragma clang assume_nonnull end
