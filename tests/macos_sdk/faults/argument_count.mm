// A call with an argument too many.
#include <CoreGraphics/CoreGraphics.h>

void fault(CGEventRef event) { CGEventPostToPid(1, event, 0); }
