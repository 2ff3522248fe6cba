// A plain number where the platform takes one of its enumerations.
#include <CoreGraphics/CoreGraphics.h>

CGEventRef fault(uint32_t type) { return CGEventCreateMouseEvent(nullptr, type, CGPoint{0, 0}, kCGMouseButtonLeft); }
