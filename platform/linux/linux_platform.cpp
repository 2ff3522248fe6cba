#include "platform/linux/linux_platform.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/atspi/atspi_effects.h"
#include "platform/atspi/atspi_input_route.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/freedesktop/desktop_entries.h"
#include "platform/freedesktop/desktop_workspace.h"
#include "platform/freedesktop/listed_window_server.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_events.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_window_server.h"
#include "platform/linux/session_kind.h"
#include "platform/linux/session_watch.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_events.h"
#include "platform/x11/x11_pasteboard.h"
#include "platform/x11/x11_screens.h"
#include "platform/wayland/data_control_pasteboard.h"
#include "platform/wayland/wayland_idle.h"
#include "platform/wlroots/sway_windows.h"
#include "platform/wlroots/wlr_capture.h"
#include "platform/wlroots/wlr_input.h"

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
  explicit LinuxPlatform(const SessionClues& clues)
      : sessionKind_(chooseSession(clues)),
        display_(std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : ""),
        x_(display_.empty() ? nullptr : x11::Connection::open(display_.c_str())),
        sway_(sessionKind_ == SessionKind::Wlroots ? std::make_unique<wlroots::SwayIpc>(clues.swaySocket) : nullptr),
        swayTree_(sway_ ? std::make_unique<wlroots::SwayTree>(*sway_) : nullptr),
        swayWindows_(sway_ ? std::make_unique<wlroots::SwayWindows>(*sway_, *swayTree_) : nullptr),
        names_(entries_),
        cache_(x_ ? std::make_unique<x11::WindowCache>(*x_) : nullptr),
        // The compositor's windows in a session it describes; else the X
        // server's (XWayland's, in any other Wayland session).
        windows_(swayWindows_ ? static_cast<freedesktop::TopLevels*>(swayWindows_.get()) : cache_.get()),
        registry_([x = x_.get()] { return accessibilityBusOnDisplay(x); }),
        accessibility_(windows_, names_, registry_, watches_, session_),
        // Only a compositor's windows are Wayland surfaces: an X server's
        // never are, and need not be read to say so.
        route_(registry_, watches_,
               swayWindows_ ? std::function<bool(platform::Pid)>([this](platform::Pid pid) {
                 // A process is placed on a surface when any of its windows is.
                 auto state = windows_->current();
                 return std::any_of(state->windows.begin(), state->windows.end(),
                                    [&](const auto& w) { return w.pid == pid && w.placesWithinWindow; });
               })
                            : nullptr),
        listedWindows_(windows_, names_),
        windowServer_(listedWindows_, session_),
        workspace_(windows_, entries_, names_),
        x11Events_(x_.get()),
        x11Screens_(x_.get()),
        swayScreens_(swayTree_ ? std::make_unique<wlroots::SwayScreens>(*swayTree_) : nullptr),
        // The compositor's virtual devices where it gives them; else XTEST.
        wlrInput_(swayScreens_ ? std::make_unique<wlroots::WlrInput>([this] { return swayScreens_->layout(); })
                               : nullptr),
        // A Wayland seat's idle time and clipboard from any compositor that
        // offers them, watched from the start.
        idle_(sessionKind_ != SessionKind::X11 ? std::make_unique<wayland::WaylandIdle>() : nullptr),
        dataControl_(sessionKind_ != SessionKind::X11 ? std::make_unique<wayland::DataControlPasteboard>() : nullptr),
        events_(wlrInput_ ? static_cast<platform::Events&>(*wlrInput_) : x11Events_, route_,
                idle_ ? std::function<double()>([this] { return idle_->secondsIdle(); }) : nullptr),
        capture_(x_.get(), cache_.get()),
        wlrCapture_(swayTree_ ? std::make_unique<wlroots::WlrCapture>(*swayTree_, *swayWindows_) : nullptr),
        pasteboard_(x_ ? display_.c_str() : nullptr),
        system_(x_.get(), display_, sessionKind_, sway_.get(),
                [this](platform::Capability capability) { return compositorOffers(capability); }) {}

  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::WindowServer& windowServer() override { return windowServer_; }
  platform::Workspace& workspace() override { return workspace_; }
  platform::Events& events() override { return events_; }
  platform::ScreenCapture& screenCapture() override {
    return wlrCapture_ ? static_cast<platform::ScreenCapture&>(*wlrCapture_) : capture_;
  }
  platform::Screens& displays() override {
    return swayScreens_ ? static_cast<platform::Screens&>(*swayScreens_) : x11Screens_;
  }
  // The compositor's own clipboard where it offers it; else XWayland's,
  // which shares it.
  platform::Pasteboard& pasteboard() override {
    return dataControl_ && dataControl_->offered() ? static_cast<platform::Pasteboard&>(*dataControl_) : pasteboard_;
  }
  platform::System& system() override { return system_; }

 private:
  bool compositorOffers(platform::Capability capability) {
    switch (capability) {
      case platform::Capability::ForegroundInput: return wlrInput_ && wlrInput_->offered();
      case platform::Capability::IdleTime: return idle_ && idle_->offered();
      case platform::Capability::Clipboard: return dataControl_ && dataControl_->offered();
      case platform::Capability::ScreenCapture: return wlrCapture_ != nullptr;
    }
    return false;
  }

  SessionKind sessionKind_;
  std::string display_;
  std::unique_ptr<x11::Connection> x_;
  std::unique_ptr<wlroots::SwayIpc> sway_;
  std::unique_ptr<wlroots::SwayTree> swayTree_;
  std::unique_ptr<wlroots::SwayWindows> swayWindows_;
  freedesktop::DesktopEntries entries_;
  freedesktop::ProgramNames names_;
  SessionWatch session_;
  std::unique_ptr<x11::WindowCache> cache_;
  freedesktop::TopLevels* windows_;  // null without a window server to reach
  atspi::Registry registry_;
  atspi::Watches watches_{registry_};
  LinuxAccessibility accessibility_;
  atspi::InputRoute route_;
  freedesktop::ListedWindowServer listedWindows_;
  LinuxWindowServer windowServer_;
  freedesktop::DesktopWorkspace workspace_;
  x11::X11Events x11Events_;
  x11::X11Screens x11Screens_;
  std::unique_ptr<wlroots::SwayScreens> swayScreens_;
  std::unique_ptr<wlroots::WlrInput> wlrInput_;
  std::unique_ptr<wayland::WaylandIdle> idle_;
  std::unique_ptr<wayland::DataControlPasteboard> dataControl_;
  LinuxEvents events_;
  x11::X11Capture capture_;
  std::unique_ptr<wlroots::WlrCapture> wlrCapture_;
  x11::X11Pasteboard pasteboard_;
  LinuxSystem system_;
};

}  // namespace

std::unique_ptr<platform::Platform> makeLinuxPlatform() {
  return std::make_unique<LinuxPlatform>(readSessionClues());
}

}  // namespace deskhand::linux_desktop
