#pragma once
// Which kind of desktop session the helper was started in, chosen once at
// start-up from what the session's environment says about itself.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/system.h"

namespace deskhand::linux_desktop {

enum class SessionKind : std::uint8_t {
  X11,           // an X server (or nothing at all: the X11 path explains what is missing)
  Wlroots,       // a wlroots compositor that speaks sway's IPC
  Kwin,          // KDE Plasma's compositor
  Gnome,         // GNOME Shell (Mutter), served through deskhand's Shell extension
  OtherWayland,  // any other Wayland compositor
};

// What the environment says, gathered by `readSessionClues`.
struct SessionClues {
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string sessionType;     // XDG_SESSION_TYPE
  std::string currentDesktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
  std::string swaySocket;      // SWAYSOCK, when it names a socket that exists
};

SessionClues readSessionClues();
SessionKind chooseSession(const SessionClues& clues);
// What `hello` reports: "x11", "wlroots", "kwin", "gnome", "wayland".
const char* sessionName(SessionKind kind);
// Why a session of this kind cannot do it, or absent when it can;
// `xwayland` says whether an X display (XWayland's, on Wayland) is reached,
// `compositorOffers` whether the compositor offers its own protocol for it;
// `missing`, when it does not, why (GNOME: what enables the Shell extension).
std::optional<std::string> unsupportedIn(SessionKind kind, platform::Capability capability, bool xwayland,
                                         bool compositorOffers, const std::string& missing = "");
// What a Wayland session without an X display for its XWayland windows
// lacks, added to the X11 path's own reason.
std::string waylandWithoutDisplay(SessionKind kind);

}  // namespace deskhand::linux_desktop
