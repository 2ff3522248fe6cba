#include "platform/linux/session_kind.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace deskhand::linux_desktop {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool isSocket(const std::string& path) {
  struct stat s {};
  return !path.empty() && ::stat(path.c_str(), &s) == 0 && S_ISSOCK(s.st_mode);
}

// Whether the colon-separated desktop list names `desktop` (case as written
// by the desktops themselves is not reliable: compared without case).
bool listNames(std::string_view list, std::string_view desktop) {
  while (!list.empty()) {
    std::size_t end = list.find(':');
    std::string_view item = list.substr(0, end);
    if (item.size() == desktop.size()) {
      bool same = true;
      for (std::size_t i = 0; i < item.size() && same; ++i)
        same = (item[i] | 0x20) == (desktop[i] | 0x20);
      if (same) return true;
    }
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// GNOME Shell serves this helper through its extension; without it, nothing
// is served (the window list is the extension's too).
std::optional<std::string> unsupportedInGnome(platform::Capability capability, bool compositorOffers,
                                              const std::string& missing) {
  std::string what;
  switch (capability) {
    case platform::Capability::ForegroundInput: what = "foreground input"; break;
    case platform::Capability::ScreenCapture: what = "screenshots"; break;
    case platform::Capability::IdleTime: what = "idle time"; break;
    case platform::Capability::Clipboard: what = "the clipboard"; break;
  }
  if (compositorOffers) return std::nullopt;
  const std::string verb = capability == platform::Capability::ScreenCapture ? " are" : " is";
  if (!missing.empty()) return what + verb + " not supported on GNOME (session \"gnome\"): " + missing;
  return what + verb + " not supported on GNOME (session \"gnome\"): Mutter does not answer";
}

}  // namespace

SessionClues readSessionClues() {
  SessionClues clues;
  clues.waylandDisplay = environment("WAYLAND_DISPLAY");
  clues.sessionType = environment("XDG_SESSION_TYPE");
  clues.currentDesktop = environment("XDG_CURRENT_DESKTOP");
  std::string sway = environment("SWAYSOCK");
  if (isSocket(sway)) clues.swaySocket = sway;
  return clues;
}

SessionKind chooseSession(const SessionClues& clues) {
  // A Wayland session is one whose compositor is named to its clients; an X
  // client started inside one (DISPLAY set too) would see only what XWayland
  // shows it. XDG_SESSION_TYPE alone, without a compositor to reach, is not
  // enough: nothing could be served from it.
  if (clues.waylandDisplay.empty()) return SessionKind::X11;
  // i3 sets an IPC socket too, but only inside X11 sessions.
  if (!clues.swaySocket.empty()) return SessionKind::Wlroots;
  if (listNames(clues.currentDesktop, "KDE")) return SessionKind::Kwin;
  // GNOME's own sessions and those built on it ("ubuntu:GNOME").
  if (listNames(clues.currentDesktop, "GNOME")) return SessionKind::Gnome;
  return SessionKind::OtherWayland;
}

const char* sessionName(SessionKind kind) {
  switch (kind) {
    case SessionKind::X11:
      return "x11";
    case SessionKind::Wlroots:
      return "wlroots";
    case SessionKind::Kwin:
      return "kwin";
    case SessionKind::Gnome:
      return "gnome";
    case SessionKind::OtherWayland:
      return "wayland";
  }
  return "x11";
}

std::optional<std::string> unsupportedIn(SessionKind kind, platform::Capability capability, bool xwayland,
                                         bool compositorOffers, const std::string& missing) {
  if (kind == SessionKind::Gnome) return unsupportedInGnome(capability, compositorOffers, missing);
  // On a Wayland compositor the X server is XWayland: its synthesized input
  // reaches only XWayland windows and its root shows nothing of the others.
  // What the compositor does not offer itself is refused whole.
  if (kind == SessionKind::X11) return std::nullopt;
  const std::string session = std::string(" on this Wayland compositor (session \"") + sessionName(kind) + "\")";
  switch (capability) {
    case platform::Capability::ForegroundInput:
      if (kind == SessionKind::Wlroots) {
        if (compositorOffers) return std::nullopt;
        return "foreground input is not supported" + session +
               ": it offers no virtual pointer and keyboard (wlr-virtual-pointer, virtual-keyboard)";
      }
      if (kind == SessionKind::Kwin) {
        if (compositorOffers) return std::nullopt;
        return "foreground input is not supported" + session +
               ": it gives this helper no fake input (its desktop entry must name org_kde_kwin_fake_input in "
               "X-KDE-Wayland-Interfaces)";
      }
      return "foreground input is not supported" + session +
             " yet; background input to a named window (without foreground) is";
    case platform::Capability::ScreenCapture:
      // wlroots compositors copy their outputs for any client; KWin renders
      // for those it lets see its window list.
      if (kind == SessionKind::Wlroots) return std::nullopt;
      if (kind == SessionKind::Kwin) {
        if (compositorOffers) return std::nullopt;
        return "screenshots are not supported" + session +
               ": it gives this helper no window list (its desktop entry must name "
               "org_kde_plasma_window_management in X-KDE-Wayland-Interfaces)";
      }
      return "screenshots are not supported" + session + " yet";
    case platform::Capability::IdleTime:
      if (compositorOffers) return std::nullopt;
      return "idle time is not supported" + session + ": it offers no idle notification (ext-idle-notify, KDE's idle)";
    case platform::Capability::Clipboard:
      // XWayland shares the compositor's clipboard.
      if (compositorOffers || xwayland) return std::nullopt;
      return "the clipboard is not supported" + session +
             ": it offers no clipboard to programs without a window (wlr-data-control), and there is no XWayland "
             "(DISPLAY)";
  }
  return std::nullopt;
}

std::string waylandWithoutDisplay(SessionKind kind) {
  return std::string(" (the Wayland session \"") + sessionName(kind) +
         "\" is served through XWayland's display: its own windows are not supported yet)";
}

}  // namespace deskhand::linux_desktop
