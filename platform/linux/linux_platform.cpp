#include "platform/linux/linux_platform.h"

#include <cstdlib>

#include "platform/atspi/atspi_effects.h"
#include "platform/atspi/atspi_input_route.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_events.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_window_server.h"
#include "platform/linux/session_kind.h"
#include "platform/linux/session_watch.h"
#include "platform/x11/desktop_entries.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_events.h"
#include "platform/x11/x11_pasteboard.h"
#include "platform/x11/x11_screens.h"
#include "platform/x11/x11_window_server.h"
#include "platform/x11/x11_workspace.h"

namespace deskhand::linux_desktop {

namespace {

// The accessibility bus's address as its launcher records it on the root
// window; empty when it is not there.
std::string accessibilityBusOnDisplay(x11::Connection* x) {
  if (x == nullptr || !x->alive()) return {};
  xcb_atom_t atom = x->atom("AT_SPI_BUS");
  if (atom == XCB_ATOM_NONE) return {};
  auto property = x11::awaitProperty(*x, x11::requestProperty(*x, x->root(), atom, 1024));
  if (!property || property->type != XCB_ATOM_STRING || property->format != 8) return {};
  return property->bytes;
}

class LinuxPlatform final : public platform::Platform {
 public:
  LinuxPlatform()
      : sessionKind_(chooseSession(readSessionClues())),
        display_(std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : ""),
        x_(display_.empty() ? nullptr : x11::Connection::open(display_.c_str())),
        names_(entries_),
        cache_(x_ ? std::make_unique<x11::WindowCache>(*x_) : nullptr),
        registry_([x = x_.get()] { return accessibilityBusOnDisplay(x); }),
        accessibility_(x_.get(), cache_.get(), names_, registry_, watches_, session_),
        route_(registry_, watches_),
        x11WindowServer_(x_.get(), cache_.get(), names_),
        windowServer_(x11WindowServer_, session_),
        workspace_(x_.get(), cache_.get(), entries_, names_),
        x11Events_(x_.get()),
        events_(x11Events_, route_),
        capture_(x_.get(), cache_.get()),
        screens_(x_.get()),
        pasteboard_(x_ ? display_.c_str() : nullptr),
        system_(x_.get(), display_, sessionKind_) {}

  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::WindowServer& windowServer() override { return windowServer_; }
  platform::Workspace& workspace() override { return workspace_; }
  platform::Events& events() override { return events_; }
  platform::ScreenCapture& screenCapture() override { return capture_; }
  platform::Screens& displays() override { return screens_; }
  platform::Pasteboard& pasteboard() override { return pasteboard_; }
  platform::System& system() override { return system_; }

 private:
  SessionKind sessionKind_;
  std::string display_;
  std::unique_ptr<x11::Connection> x_;
  x11::DesktopEntries entries_;
  x11::ProgramNames names_;
  SessionWatch session_;
  std::unique_ptr<x11::WindowCache> cache_;
  atspi::Registry registry_;
  atspi::Watches watches_{registry_};
  LinuxAccessibility accessibility_;
  atspi::InputRoute route_;
  x11::X11WindowServer x11WindowServer_;
  LinuxWindowServer windowServer_;
  x11::X11Workspace workspace_;
  x11::X11Events x11Events_;
  LinuxEvents events_;
  x11::X11Capture capture_;
  x11::X11Screens screens_;
  x11::X11Pasteboard pasteboard_;
  LinuxSystem system_;
};

}  // namespace

std::unique_ptr<platform::Platform> makeLinuxPlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace deskhand::linux_desktop
