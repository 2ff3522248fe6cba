// std::int64_t is long long on a Mac and CFIndex long: std::min of the two
// has no one type there (it compiles where int64_t is long).
#include <algorithm>
#include <cstdint>
#import <CoreFoundation/CoreFoundation.h>

CFIndex fault(std::int64_t wanted, CFIndex available) { return std::min(wanted, available); }
