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
      {{"wayland-0", "wayland", "ubuntu:GNOME", ""}, SessionKind::OtherWayland},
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
  EXPECT_STREQ(sessionName(SessionKind::OtherWayland), "wayland");
}

TEST(SessionKind, TheClipboardIsXWaylandsAndNeedsIt) {
  using platform::Capability;
  EXPECT_FALSE(unsupportedIn(SessionKind::X11, Capability::Clipboard, false));
  for (auto kind : {SessionKind::Wlroots, SessionKind::Kwin, SessionKind::OtherWayland}) {
    EXPECT_FALSE(unsupportedIn(kind, Capability::Clipboard, true));
    EXPECT_TRUE(unsupportedIn(kind, Capability::Clipboard, false));
  }
}

// XWayland's input and root image would reach or show only some windows:
// refused whole on Wayland until the compositor's own way is used, with the
// session named; nothing refused on X11.
TEST(SessionKind, WaylandRefusesWhatXWaylandWouldDoByHalves) {
  using platform::Capability;
  for (auto capability : {Capability::ForegroundInput, Capability::ScreenCapture, Capability::IdleTime}) {
    EXPECT_FALSE(unsupportedIn(SessionKind::X11, capability));
    for (auto kind : {SessionKind::Wlroots, SessionKind::Kwin, SessionKind::OtherWayland}) {
      // wlroots compositors copy their outputs for any client.
      if (kind == SessionKind::Wlroots && capability == Capability::ScreenCapture) {
        EXPECT_FALSE(unsupportedIn(kind, capability));
        continue;
      }
      auto why = unsupportedIn(kind, capability);
      ASSERT_TRUE(why);
      EXPECT_NE(why->find(std::string("\"") + sessionName(kind) + "\""), std::string::npos) << *why;
    }
  }
}

}  // namespace
}  // namespace deskhand::linux_desktop
