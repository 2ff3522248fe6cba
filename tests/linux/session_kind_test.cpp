#include "platform/linux/session_kind.h"

#include <gtest/gtest.h>

namespace deskhand::linux_desktop {
namespace {

TEST(SessionKind, ChosenFromWhatTheSessionSaysOfItself) {
  struct Case {
    SessionClues clues;
    SessionKind kind;
  };
  const Case cases[] = {
      {{}, SessionKind::X11},
      // An X11 session, whatever its desktop, and i3 with its IPC socket.
      {{"", "x11", "KDE", ""}, SessionKind::X11},
      {{"", "x11", "i3", "/run/user/1000/i3/ipc-socket.1"}, SessionKind::X11},
      // The login says Wayland but no compositor is named: nothing to serve from it.
      {{"", "wayland", "sway", ""}, SessionKind::X11},
      {{"wayland-1", "wayland", "sway", "/run/user/1000/sway-ipc.1000.9.sock"}, SessionKind::Wlroots},
      // The IPC socket decides, not the desktop's name.
      {{"wayland-1", "", "", "/run/user/1000/sway-ipc.1000.9.sock"}, SessionKind::Wlroots},
      {{"wayland-0", "wayland", "KDE", ""}, SessionKind::Kwin},
      {{"wayland-0", "wayland", "ubuntu:kde", ""}, SessionKind::Kwin},
      {{"wayland-0", "wayland", "KDEX", ""}, SessionKind::OtherWayland},
      {{"wayland-0", "wayland", "GNOME", ""}, SessionKind::Gnome},
      {{"wayland-0", "wayland", "ubuntu:GNOME", ""}, SessionKind::Gnome},
      {{"wayland-0", "wayland", "GNOME-Classic:GNOME", ""}, SessionKind::Gnome},
      {{"wayland-0", "wayland", "GNOMEX", ""}, SessionKind::OtherWayland},
      // GNOME on X11 is an X11 session.
      {{"", "x11", "GNOME", ""}, SessionKind::X11},
      {{"wayland-0", "", "", ""}, SessionKind::OtherWayland},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseSession(c.clues), c.kind)
        << c.clues.waylandDisplay << " / " << c.clues.currentDesktop << " / " << c.clues.swaySocket;
}

TEST(SessionKind, NamesAreWhatHelloSays) {
  EXPECT_STREQ(sessionName(SessionKind::X11), "x11");
  EXPECT_STREQ(sessionName(SessionKind::Wlroots), "wlroots");
  EXPECT_STREQ(sessionName(SessionKind::Kwin), "kwin");
  EXPECT_STREQ(sessionName(SessionKind::Gnome), "gnome");
  EXPECT_STREQ(sessionName(SessionKind::OtherWayland), "wayland");
}

// What the compositor offers decides; XWayland's input and root image would
// reach or show only some windows, so they never stand in for it. Refusals
// name the session; nothing is refused on X11.
TEST(SessionKind, WaylandRefusesWhatTheCompositorDoesNotOffer) {
  using platform::Capability;
  using K = SessionKind;
  struct Case {
    K kind;
    Capability capability;
    bool xwayland, offers, refused;
  };
  const Case cases[] = {
      {K::X11, Capability::ForegroundInput, true, false, false},
      {K::X11, Capability::ScreenCapture, true, false, false},
      {K::X11, Capability::IdleTime, true, false, false},
      {K::X11, Capability::Clipboard, false, false, false},
      {K::Wlroots, Capability::ForegroundInput, true, true, false},
      {K::Wlroots, Capability::ForegroundInput, true, false, true},
      {K::Kwin, Capability::ForegroundInput, true, true, false},
      {K::Kwin, Capability::ForegroundInput, true, false, true},
      {K::OtherWayland, Capability::ForegroundInput, true, true, true},
      {K::Wlroots, Capability::ScreenCapture, false, false, false},  // any client may copy outputs
      {K::Kwin, Capability::ScreenCapture, true, true, false},
      {K::Kwin, Capability::ScreenCapture, true, false, true},
      {K::OtherWayland, Capability::ScreenCapture, true, true, true},
      {K::Wlroots, Capability::IdleTime, true, true, false},
      {K::Kwin, Capability::IdleTime, false, true, false},
      {K::OtherWayland, Capability::IdleTime, true, false, true},  // XWayland's idle misses the rest
      {K::Wlroots, Capability::Clipboard, false, true, false},
      {K::Kwin, Capability::Clipboard, true, false, false},  // XWayland shares the clipboard
      {K::OtherWayland, Capability::Clipboard, false, false, true},
      {K::Gnome, Capability::ForegroundInput, true, true, false},
      {K::Gnome, Capability::ForegroundInput, true, false, true},
      {K::Gnome, Capability::ScreenCapture, true, false, true},
      {K::Gnome, Capability::IdleTime, true, true, false},
      {K::Gnome, Capability::Clipboard, true, false, true},  // XWayland's is not the Shell's extension's
      {K::Gnome, Capability::Clipboard, false, true, false},
  };
  for (const Case& c : cases) {
    auto why = unsupportedIn(c.kind, c.capability, c.xwayland, c.offers);
    EXPECT_EQ(why.has_value(), c.refused) << sessionName(c.kind) << " " << static_cast<int>(c.capability);
    if (why) {
      EXPECT_NE(why->find(std::string("\"") + sessionName(c.kind) + "\""), std::string::npos) << *why;
    }
  }
}

// Without the Shell's extension, every refusal says what enables it.
TEST(SessionKind, GnomeRefusalsSayWhyTheExtensionDoesNotServe) {
  using platform::Capability;
  const std::string why = "enable it with `gnome-extensions enable deskhand@deskhand`";
  for (auto capability : {Capability::ForegroundInput, Capability::ScreenCapture, Capability::IdleTime,
                          Capability::Clipboard}) {
    auto refused = unsupportedIn(SessionKind::Gnome, capability, false, false, why);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find(why), std::string::npos) << *refused;
    EXPECT_EQ(unsupportedIn(SessionKind::Gnome, capability, false, true, why), std::nullopt);
  }
  EXPECT_EQ(*unsupportedIn(SessionKind::Gnome, Capability::ScreenCapture, false, false),
            "screenshots are not supported on GNOME (session \"gnome\"): Mutter does not answer");
}

}  // namespace
}  // namespace deskhand::linux_desktop
