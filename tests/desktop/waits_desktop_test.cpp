// Waits under load and on applications that do not answer: many pending
// waits cost the X server no client slot each, and a busy or stopped
// application is waited through, never taken for a settled one.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

// How many clients the X server has now, as its X-Resource extension counts them.
int xClients() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return -1;
  }
  xcb_res_query_clients_reply_t* reply = xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr);
  const int n = reply != nullptr ? static_cast<int>(reply->num_clients) - 1 : -1;  // this one aside
  std::free(reply);
  xcb_disconnect(c);
  return n;
}

class DesktopWaits : public HelperTest {};

// A window wait and a window action's read-back each listened on a
// connection of their own: a host's pending waits filled the server's client
// slots and the person's programs could not start. They share one now.
TEST_F(DesktopWaits, PendingWaitsAndReadBacksTakeNoXClientEach) {
  Program dialog({"zenity", "--list", "--title=dh-waits-load", "--column=Item", "one"});
  json w = windowOf(*helper_, dialog.pid());
  // The first wait starts the helper's one watch.
  EXPECT_EQ(helper_->call("waitFor", {{"until", "window"}, {"title", "dh-never"}, {"timeout", 0.1}})["error"]["code"],
            "timeout");
  const int before = xClients();
  ASSERT_GT(before, 0);
  const int waits = 250;
  std::string lines;
  for (int i = 0; i < waits; ++i)
    lines += json{{"id", i},
                  {"method", "waitFor"},
                  {"params", {{"until", "window"}, {"title", "dh-never"}, {"timeout", 20}}}}
                 .dump() +
             "\n";
  // Read-backs of moves the window manager does: each looks at the window
  // list until the window is where it was asked to be.
  for (int i = 0; i < 20; ++i)
    lines += json{{"id", "move" + std::to_string(i)},
                  {"method", "windowAction"},
                  {"params", {{"window", w["id"]}, {"action", "move"}, {"x", 100 + 10 * i}, {"y", 80}}}}
                 .dump() +
             "\n";
  helper_->process().send(lines);
  int moves = 0;
  while (moves < 20) {
    auto line = helper_->process().readLine(15s);
    ASSERT_TRUE(line) << moves << " moves answered";
    json answer = json::parse(*line);
    ASSERT_TRUE(answer["id"].is_string()) << *line;  // no wait ends meanwhile
    ++moves;
  }
  const int during = xClients();
  ASSERT_GE(during, 0) << "the X server takes no more clients";
  EXPECT_LE(during, before) << "clients before " << before << ", with " << waits << " waits pending " << during;
  // The waits are still there, and the helper answers meanwhile.
  helper_->process().send(json{{"id", "hello"}, {"method", "hello"}}.dump() + "\n");
  auto hello = helper_->process().readLine(5s);
  ASSERT_TRUE(hello);
  EXPECT_EQ(json::parse(*hello)["id"], "hello");
}

// A GTK window that is busy for 7 s from 1.5 s after it shows (a long
// computation in its main loop), then shows a label.
const char* kBusyApp = R"(
import gi, time
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, GLib
w = Gtk.Window(title='dh-busy')
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.add(Gtk.Label(label='Working'))
w.add(box)
def busy():
    time.sleep(7)
    box.add(Gtk.Label(label='Appeared'))
    box.show_all()
    return False
GLib.timeout_add(1500, busy)
w.connect('destroy', Gtk.main_quit)
w.show_all()
Gtk.main()
)";

TEST_F(DesktopWaits, AnElementWaitGoesOnThroughABusyApplication) {
  Program app({"/usr/bin/python3", "-c", kBusyApp});
  json w = windowWithTree(app.pid());
  json found = helper_->call("waitFor", {{"until", "element"}, {"window", w["id"]}, {"name", "Appeared"}, {"timeout", 30}});
  ASSERT_TRUE(found.contains("result")) << found.dump();
  EXPECT_EQ(found["result"]["element"]["name"], "Appeared");
}

// A GTK window whose application joins the accessibility bus 1.5 s after it
// shows, as one that is still starting does: its bridge is started late.
const char* kLateTreeApp = R"(
import ctypes, os
os.environ['NO_AT_BRIDGE'] = '1'
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, GLib
w = Gtk.Window(title='dh-late-tree')
w.add(Gtk.Button(label='Late button'))
def join():
    del os.environ['NO_AT_BRIDGE']
    ctypes.CDLL('libatk-bridge-2.0.so.0').atk_bridge_adaptor_init(None, None)
    return False
GLib.timeout_add(1500, join)
w.connect('destroy', Gtk.main_quit)
w.show_all()
Gtk.main()
)";

// An application that has just started may have no tree yet: an element
// wait waits for it within its time, and says so if it never comes.
TEST_F(DesktopWaits, AnElementWaitWaitsForTheApplicationsTree) {
  Program app({"/usr/bin/python3", "-c", kLateTreeApp});
  json w = windowOf(*helper_, app.pid());
  json found = helper_->call("waitFor", {{"until", "element"}, {"window", w["id"]}, {"name", "Late button"}, {"timeout", 20}});
  ASSERT_TRUE(found.contains("result")) << found.dump();
  EXPECT_EQ(found["result"]["element"]["role"], "button");
  Program never({"xterm", "-T", "dh-no-tree"});
  json bare = windowOf(*helper_, never.pid());
  json missed = helper_->call("waitFor", {{"until", "element"}, {"window", bare["id"]}, {"role", "button"}, {"timeout", 1}});
  ASSERT_TRUE(missed.contains("error")) << missed.dump();
  EXPECT_EQ(missed["error"]["code"], "timeout");
  EXPECT_NE(missed["error"]["message"].get<std::string>().find("has no accessibility tree"), std::string::npos)
      << missed.dump();
}

// A stopped application sends nothing, as a settled one does: quiet needs it
// to answer, and the timeout says it did not.
TEST_F(DesktopWaits, AStoppedApplicationIsNeverQuiet) {
  Program dialog({"zenity", "--entry", "--title=dh-stopped"});
  json w = windowWithTree(dialog.pid());
  helper_->result("waitFor", {{"until", "quiet"}, {"window", w["id"]}, {"settle", 200}, {"timeout", 10}});
  kill(dialog.pid(), SIGSTOP);
  struct Resume {
    int pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{dialog.pid()};
  json stopped = helper_->call("waitFor", {{"until", "quiet"}, {"window", w["id"]}, {"settle", 200}, {"timeout", 4}});
  ASSERT_TRUE(stopped.contains("error")) << stopped.dump();
  EXPECT_EQ(stopped["error"]["code"], "timeout");
  EXPECT_TRUE(stopped["error"]["message"].get<std::string>().ends_with(" is not responding")) << stopped.dump();
  // Running again, it settles.
  kill(dialog.pid(), SIGCONT);
  json settled = helper_->call("waitFor", {{"until", "quiet"}, {"window", w["id"]}, {"settle", 200}, {"timeout", 10}});
  EXPECT_TRUE(settled.contains("result")) << settled.dump();
}

}  // namespace
}  // namespace deskhand::testing
