#pragma once
// Displays: the RandR monitors of the screen, primary first.
#include <string>
#include <vector>

#include "platform/screens.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

struct Monitor {
  platform::DisplayId id = 0;  // its first output, or its name's atom for a monitor without outputs
  std::string name;
  platform::Rect frame;
  bool primary = false;
};

// Primary first. Without RandR (or monitors), the whole screen as one.
std::vector<Monitor> monitors(Connection& x);

// The desktop's scale as its X resources give it (Xft.dpi / 96), 1 when unset.
double resourceScale(Connection& x);

class X11Screens final : public platform::Screens {
 public:
  explicit X11Screens(Connection* x) : x_(x) {}
  platform::DisplayId mainDisplayId() override;
  std::vector<platform::Screen> screens() override;
  platform::Rect displayBounds(platform::DisplayId id) override;

 private:
  Connection* x_;
};

}  // namespace deskhand::x11
