#include "platform/linux/linux_platform.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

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
#include "platform/kwin/fake_input_events.h"
#include "platform/kwin/kwin_screenshot.h"
#include "platform/kwin/plasma_windows.h"
#include "platform/gnome/gnome_screencast.h"
#include "platform/gnome/mutter_displays.h"
#include "platform/gnome/mutter_idle.h"
#include "platform/gnome/shell_extension.h"
#include "platform/gnome/shell_input.h"
#include "platform/gnome/shell_pasteboard.h"
#include "platform/gnome/shell_windows.h"
#include "platform/wayland/announced_outputs.h"
#include "platform/wayland/compositor_capture.h"
#include "platform/wayland/compositor_outputs.h"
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
        plasma_(plasmaWindowsIn(sessionKind_, cache_.get())),
        // GNOME Shell serves this helper through its extension.
        extension_(sessionKind_ == SessionKind::Gnome ? std::make_unique<gnome::ShellExtension>() : nullptr),
        shellWindows_(extension_ ? std::make_unique<gnome::ShellWindows>(*extension_) : nullptr),
        // The compositor's windows where it gives them; else the X server's
        // (XWayland's, in any other Wayland session).
        compositorWindows_(swayWindows_   ? static_cast<freedesktop::TopLevels*>(swayWindows_.get())
                           : shellWindows_ ? static_cast<freedesktop::TopLevels*>(shellWindows_.get())
                                           : plasma_.get()),
        windows_(compositorWindows_ != nullptr ? compositorWindows_ : cache_.get()),
        registry_([x = x_.get()] { return accessibilityBusOnDisplay(x); }, true),
        accessibility_(windows_, names_, registry_, watches_, session_),
        // Only a compositor's windows are Wayland surfaces: an X server's
        // never are, and need not be read to say so.
        route_(registry_, watches_,
               compositorWindows_ != nullptr ? std::function<bool(platform::Pid)>([this](platform::Pid pid) {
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
        announcedOutputs_(sessionKind_ == SessionKind::Kwin || sessionKind_ == SessionKind::Gnome
                              ? std::make_unique<wayland::AnnouncedOutputs>()
                              : nullptr),
        outputScreens_(swayTree_ || announcedOutputs_
                           ? std::make_unique<wayland::OutputScreens>([this] { return outputs(); })
                           : nullptr),
        // The compositor's own input devices where it gives them; else XTEST.
        wlrInput_(swayTree_ ? std::make_unique<wlroots::WlrInput>([this] { return outputScreens_->layout(); })
                            : nullptr),
        fakeInput_(sessionKind_ == SessionKind::Kwin ? std::make_unique<kwin::FakeInputEvents>() : nullptr),
        shellInput_(extension_ ? std::make_unique<gnome::ShellInput>(*extension_) : nullptr),
        // A Wayland seat's idle time and clipboard from any compositor that
        // offers them, watched from the start; GNOME's from Mutter's idle
        // monitor and the Shell.
        idle_(sessionKind_ != SessionKind::X11 && !extension_ ? std::make_unique<wayland::WaylandIdle>() : nullptr),
        mutterIdle_(extension_ ? std::make_unique<gnome::MutterIdle>() : nullptr),
        mutterDisplays_(extension_ ? std::make_unique<gnome::MutterDisplays>() : nullptr),
        dataControl_(sessionKind_ != SessionKind::X11 && !extension_ ? std::make_unique<wayland::DataControlPasteboard>()
                                                                     : nullptr),
        shellPasteboard_(extension_ ? std::make_unique<gnome::ShellPasteboard>() : nullptr),
        events_(foregroundEvents(), route_, idleTime()),
        capture_(x_.get(), cache_.get()),
        // A compositor that shows what it copies: the windows must be its own.
        copier_(swayTree_                              ? static_cast<std::unique_ptr<wayland::OutputCopier>>(
                                                             std::make_unique<wlroots::WlrCapture>())
                : plasma_ && compositorWindows_ != nullptr ? std::make_unique<kwin::KwinScreenshot>()
                : extension_                               ? gnomeCopier()
                                                           : nullptr),
        compositorCapture_(copier_ ? std::make_unique<wayland::CompositorCapture>(
                                         *compositorWindows_, [this] { return outputs(); }, *copier_)
                                   : nullptr),
        pasteboard_(x_ ? display_.c_str() : nullptr),
        system_(x_.get(), display_, sessionKind_, compositorWindows_,
                swayWindows_    ? "lost the connection to sway's IPC (SWAYSOCK)"
                : shellWindows_ ? "lost GNOME Shell: its extension no longer answers on the session bus"
                                : "lost the connection to KWin's window list (WAYLAND_DISPLAY)",
                [this](platform::Capability capability) { return compositorOffers(capability); },
                extension_ ? std::function<std::optional<std::string>()>([this] { return extension_->unavailable(); })
                           : nullptr) {}

  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::WindowServer& windowServer() override { return windowServer_; }
  platform::Workspace& workspace() override { return workspace_; }
  platform::Events& events() override { return events_; }
  platform::ScreenCapture& screenCapture() override {
    return compositorCapture_ ? static_cast<platform::ScreenCapture&>(*compositorCapture_) : capture_;
  }
  platform::Screens& displays() override {
    return outputScreens_ ? static_cast<platform::Screens&>(*outputScreens_) : x11Screens_;
  }
  // The compositor's own clipboard where it offers it; else XWayland's,
  // which shares it.
  platform::Pasteboard& pasteboard() override {
    if (shellPasteboard_) return *shellPasteboard_;
    return dataControl_ && dataControl_->offered() ? static_cast<platform::Pasteboard&>(*dataControl_) : pasteboard_;
  }
  platform::System& system() override { return system_; }

 private:
  // KWin's window list, where it gives it to this helper.
  static std::unique_ptr<kwin::PlasmaWindows> plasmaWindowsIn(SessionKind kind, x11::WindowCache* xwayland) {
    if (kind != SessionKind::Kwin) return nullptr;
    auto windows = std::make_unique<kwin::PlasmaWindows>([xwayland](platform::Pid pid) {
      // XWayland's clients know where they are: the X server tells them.
      if (xwayland == nullptr) return false;
      auto state = xwayland->current();
      return std::any_of(state->windows.begin(), state->windows.end(), [&](const auto& w) { return w.pid == pid; });
    });
    return windows->offered() ? std::move(windows) : nullptr;
  }

  // GNOME's screenshots: Mutter's screen cast of an output, read from
  // PipeWire, kept open while pictures keep being asked for.
  static std::unique_ptr<wayland::OutputCopier> gnomeCopier() {
    return std::make_unique<gnome::GnomeScreencast>(atspi::sessionBusAddress());
  }

  std::function<double()> idleTime() {
    if (mutterIdle_)
      return [this] { return mutterIdle_->secondsIdle().value_or(std::numeric_limits<double>::quiet_NaN()); };
    if (idle_) return [this] { return idle_->secondsIdle(); };
    return nullptr;
  }

  std::vector<wayland::Output> outputs() {
    if (announcedOutputs_ && mutterDisplays_) {
      // Mutter's outputs before 44 tell no name: its monitors' are its own.
      auto outputs = announcedOutputs_->current();
      mutterDisplays_->name(outputs);
      return outputs;
    }
    if (announcedOutputs_) return announcedOutputs_->current();
    auto tree = swayTree_ ? swayTree_->current() : nullptr;
    return tree ? wlroots::outputsOf(*tree) : std::vector<wayland::Output>{};
  }

  platform::Events& foregroundEvents() {
    if (wlrInput_) return *wlrInput_;
    if (fakeInput_) return *fakeInput_;
    if (shellInput_) return *shellInput_;
    return x11Events_;
  }

  bool compositorOffers(platform::Capability capability) {
    switch (capability) {
      case platform::Capability::ForegroundInput:
        return (wlrInput_ && wlrInput_->offered()) || (fakeInput_ && fakeInput_->offered()) ||
               (shellInput_ && shellInput_->offered());
      case platform::Capability::IdleTime:
        return (idle_ && idle_->offered()) || (mutterIdle_ && mutterIdle_->secondsIdle().has_value());
      case platform::Capability::Clipboard:
        return (dataControl_ && dataControl_->offered()) || (extension_ && !extension_->unavailable());
      case platform::Capability::ScreenCapture: return compositorCapture_ != nullptr;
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
  std::unique_ptr<kwin::PlasmaWindows> plasma_;
  std::unique_ptr<gnome::ShellExtension> extension_;
  std::unique_ptr<gnome::ShellWindows> shellWindows_;
  freedesktop::TopLevels* compositorWindows_;  // null where the compositor gives none
  freedesktop::TopLevels* windows_;            // null without a window server to reach
  atspi::Registry registry_;
  atspi::Watches watches_{registry_};
  LinuxAccessibility accessibility_;
  atspi::InputRoute route_;
  freedesktop::ListedWindowServer listedWindows_;
  LinuxWindowServer windowServer_;
  freedesktop::DesktopWorkspace workspace_;
  x11::X11Events x11Events_;
  x11::X11Screens x11Screens_;
  std::unique_ptr<wayland::AnnouncedOutputs> announcedOutputs_;
  std::unique_ptr<wayland::OutputScreens> outputScreens_;
  std::unique_ptr<wlroots::WlrInput> wlrInput_;
  std::unique_ptr<kwin::FakeInputEvents> fakeInput_;
  std::unique_ptr<gnome::ShellInput> shellInput_;
  std::unique_ptr<wayland::WaylandIdle> idle_;
  std::unique_ptr<gnome::MutterIdle> mutterIdle_;
  std::unique_ptr<gnome::MutterDisplays> mutterDisplays_;
  std::unique_ptr<wayland::DataControlPasteboard> dataControl_;
  std::unique_ptr<gnome::ShellPasteboard> shellPasteboard_;
  LinuxEvents events_;
  x11::X11Capture capture_;
  std::unique_ptr<wayland::OutputCopier> copier_;
  std::unique_ptr<wayland::CompositorCapture> compositorCapture_;
  x11::X11Pasteboard pasteboard_;
  LinuxSystem system_;
};

}  // namespace

std::unique_ptr<platform::Platform> makeLinuxPlatform() {
  return std::make_unique<LinuxPlatform>(readSessionClues());
}

}  // namespace deskhand::linux_desktop
