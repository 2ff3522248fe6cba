#pragma once
// The screens attached to the machine.
#include <string>
#include <vector>

#include "platform/types.h"

namespace deskhand::platform {

struct Screen {
  Value deviceDescription;  // a dictionary; "NSScreenNumber" holds the display id
  std::string localizedName;
  double backingScaleFactor = 1;
};

class Screens {
 public:
  virtual ~Screens() = default;
  virtual DisplayId mainDisplayId() = 0;
  virtual std::vector<Screen> screens() = 0;
  // Bounds in global points.
  virtual Rect displayBounds(DisplayId id) = 0;
};

}  // namespace deskhand::platform
