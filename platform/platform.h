#pragma once
// Everything the core may ask of the desktop, one interface per concern.
#include "platform/accessibility.h"
#include "platform/events.h"
#include "platform/pasteboard.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"
#include "platform/system.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace deskhand::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Accessibility& accessibility() = 0;
  virtual WindowServer& windowServer() = 0;
  virtual Workspace& workspace() = 0;
  virtual Events& events() = 0;
  virtual ScreenCapture& screenCapture() = 0;
  virtual Screens& displays() = 0;
  virtual Pasteboard& pasteboard() = 0;
  virtual System& system() = 0;
};

}  // namespace deskhand::platform
