#pragma once
#include "vocabulary/context.h"

namespace deskhand {

// Refuses with "secure_desktop" only on a positive report of a locked screen.
void requireUnlocked(Context& context);
// Refuses with "permission" (grant "accessibility") unless the process is
// trusted; with "failed" and the platform's reason when no grant could help.
void requireAccessibility(Context& context);
// Refuses with "unsupported" and the platform's reason when this desktop
// session cannot do it at all.
void requireCapability(Context& context, platform::Capability capability);
// The error that requireAccessibility raises, for other places that report the same.
[[noreturn]] void throwAccessibilityRefused(Context& context);

}  // namespace deskhand
