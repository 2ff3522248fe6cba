#include "platform/macos/mac_platform.h"

#include "platform/macos/mac_accessibility.h"
#include "platform/macos/mac_events.h"
#include "platform/macos/mac_pasteboard.h"
#include "platform/macos/mac_screen_capture.h"
#include "platform/macos/mac_screens.h"
#include "platform/macos/mac_system.h"
#include "platform/macos/mac_window_server.h"
#include "platform/macos/mac_workspace.h"

namespace deskhand::macos {

namespace {

class MacPlatform final : public platform::Platform {
 public:
  platform::Accessibility& accessibility() override { return *accessibility_; }
  platform::WindowServer& windowServer() override { return *windowServer_; }
  platform::Workspace& workspace() override { return *workspace_; }
  platform::Events& events() override { return *events_; }
  platform::ScreenCapture& screenCapture() override { return *screenCapture_; }
  platform::Screens& displays() override { return *screens_; }
  platform::Pasteboard& pasteboard() override { return *pasteboard_; }
  platform::System& system() override { return *system_; }

 private:
  std::unique_ptr<platform::Accessibility> accessibility_ = makeMacAccessibility();
  std::unique_ptr<platform::WindowServer> windowServer_ = makeMacWindowServer();
  std::unique_ptr<platform::Workspace> workspace_ = makeMacWorkspace();
  std::unique_ptr<platform::Events> events_ = makeMacEvents();
  std::unique_ptr<platform::ScreenCapture> screenCapture_ = makeMacScreenCapture();
  std::unique_ptr<platform::Screens> screens_ = makeMacScreens();
  std::unique_ptr<platform::Pasteboard> pasteboard_ = makeMacPasteboard();
  std::unique_ptr<platform::System> system_ = makeMacSystem();
};

}  // namespace

std::unique_ptr<platform::Platform> makeMacPlatform() { return std::make_unique<MacPlatform>(); }

}  // namespace deskhand::macos
