#include "input/pointer_location.h"

#include <cmath>

#include "vocabulary/helper_error.h"

namespace deskhand {

namespace {

// Whole points as integers, like every frame; a fraction (a point between
// pixels of a scaled display) as it is.
nlohmann::json coordinate(double v) {
  if (std::nearbyint(v) == v && std::fabs(v) < 1e15) return static_cast<std::int64_t>(v);
  return v;
}

}  // namespace

nlohmann::json cursor(Context& context) {
  auto at = context.platform.events().pointerLocation();
  if (!at || !std::isfinite(at->x) || !std::isfinite(at->y))
    throw HelperError("unsupported", "this desktop does not tell where the pointer is");
  return {{"x", coordinate(at->x)}, {"y", coordinate(at->y)}};
}

}  // namespace deskhand
