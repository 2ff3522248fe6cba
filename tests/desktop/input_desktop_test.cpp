// Foreground input reaching real GTK and X applications, read back from
// them; idle time; the clipboard against xclip.
#include <signal.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

// A window is listed when mapped; its toolkit draws it and takes the focus a
// little later, and a loaded machine makes that later still.
constexpr auto kDrawn = 600ms;

json inputParams(const json& event, const json& window = json()) {
  json params{{"foreground", true}, {"event", event}};
  if (!window.is_null()) params["window"] = window["id"];
  return params;
}

class DesktopInput : public HelperTest {
 protected:
  json send(const json& event, const json& window = json()) {
    return helper_->result("input", inputParams(event, window));
  }
};

TEST_F(DesktopInput, TextAndKeysWithModifiersReachAGtkEntry) {
  Program entry({"zenity", "--entry", "--title=dh-typing"}, true);
  json w = windowOf(*helper_, entry.pid());
  std::this_thread::sleep_for(kDrawn);
  // Mixed text: ASCII, accented letters, CJK, an emoji, signs the US layout
  // types only with Shift.
  const std::string text = "Hello, wörld! Ça va? 日本語のテキスト 😀 #$%&*()_+ ñandu";
  send({{"type", "text"}, {"text", "throw this away"}}, w);
  send({{"type", "key"}, {"key", "a"}, {"modifiers", {"ctrl"}}}, w);  // select all…
  send({{"type", "text"}, {"text", text}}, w);                            // …and type over it
  send({{"type", "key"}, {"key", "arrowleft"}, {"modifiers", {"shift"}}}, w);
  send({{"type", "text"}, {"text", "ú"}}, w);  // replaces the selected last letter
  send({{"type", "key"}, {"key", "enter"}}, w);
  auto [output, status] = entry.finish();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, text.substr(0, text.size() - 1) + "ú\n");
}

TEST_F(DesktopInput, ClicksPressGtkButtons) {
  for (auto [fraction, expected] : {std::pair{0.75, 0}, std::pair{0.25, 1}}) {  // Yes, then No
    Program question({"zenity", "--question", "--title=dh-question", "--text=Proceed?"});
    json f = windowOf(*helper_, question.pid())["frame"];
    std::this_thread::sleep_for(kDrawn);
    int x = f["x"].get<int>() + static_cast<int>(f["w"].get<int>() * fraction);
    int y = f["y"].get<int>() + f["h"].get<int>() - 22;
    send({{"type", "click"}, {"x", x}, {"y", y}});
    EXPECT_EQ(question.finish().second, expected) << "clicked at " << x << "," << y;
    // The pointer is where the click was, for the X server and the helper.
    EXPECT_NE(run({"xdotool", "getmouselocation"}).find("x:" + std::to_string(x) + " y:" + std::to_string(y)),
              std::string::npos);
    EXPECT_EQ(helper_->result("cursor"), (json{{"x", x}, {"y", y}}));
  }
}

TEST_F(DesktopInput, ScrollsMoveAGtkScale) {
  Program scale({"zenity", "--scale", "--title=dh-scale", "--value=50", "--min-value=0", "--max-value=100",
                 "--step=1"},
                true);
  json w = windowOf(*helper_, scale.pid());
  json f = w["frame"];
  std::this_thread::sleep_for(kDrawn);
  // The slider runs across the middle of the dialog.
  int x = f["x"].get<int>() + f["w"].get<int>() / 2, y = f["y"].get<int>() + f["h"].get<int>() / 2;
  send({{"type", "scroll"}, {"x", x}, {"y", y}, {"dy", 5}});
  send({{"type", "key"}, {"key", "enter"}}, w);
  auto [output, status] = scale.finish();
  EXPECT_EQ(status, 0);
  // Five lines down (wheel button 5, five times): five steps down.
  EXPECT_EQ(output, "45\n");
}

TEST_F(DesktopInput, DoubleClickAndDragSelectTerminalText) {
  // xterm's default font has 6x13 cells inside a 2-pixel border; what the
  // mouse selects becomes the PRIMARY selection.
  Program term({"xterm", "-T", "dh-select", "-geometry", "60x5+100+100", "-e", "sh", "-c",
                "printf 'alpha bravo charlie delta'; sleep 600"});
  json w = windowOf(*helper_, term.pid());
  std::this_thread::sleep_for(300ms);
  auto [left, top] = std::pair{w["frame"]["x"].get<int>() + 1 + 2, w["frame"]["y"].get<int>() + 20 + 2};
  auto cell = [&](int column) { return json{{"x", left + column * 6 + 3}, {"y", top + 6}}; };

  json bravo = cell(8);
  send({{"type", "click"}, {"x", bravo["x"]}, {"y", bravo["y"]}, {"count", 2}}, w);
  EXPECT_TRUE(eventually([] { return run({"xclip", "-o", "-selection", "primary"}) == "bravo"; }, 3s))
      << run({"xclip", "-o", "-selection", "primary"});

  send({{"type", "drag"}, {"from", cell(6)}, {"to", cell(19)}}, w);
  EXPECT_TRUE(eventually([] { return run({"xclip", "-o", "-selection", "primary"}) == "bravo charlie"; }, 3s))
      << run({"xclip", "-o", "-selection", "primary"});
}

TEST_F(DesktopInput, IdleCountsFromTheLastInput) {
  send({{"type", "move"}, {"x", 5}, {"y", 5}});
  EXPECT_LT(helper_->result("idle")["ms"].get<std::int64_t>(), 500);
  std::this_thread::sleep_for(600ms);
  EXPECT_GE(helper_->result("idle")["ms"].get<std::int64_t>(), 550);
}

// A connection of the test's own to the display, to see what the X server
// sees: where the focus is, which windows are mapped, who manages them.
class Display {
 public:
  Display() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Display() { xcb_disconnect(c_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  bool usable() const { return xcb_connection_has_error(c_) == 0; }

  // The window manager's pid: the client that made the window it names as
  // its own on the root (_NET_SUPPORTING_WM_CHECK), by the server's account.
  int windowManagerPid() {
    auto atom = reply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr));
    if (!atom) return -1;
    auto check = reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!check || xcb_get_property_value_length(check.get()) != 4) return -1;
    xcb_res_client_id_spec_t maker{*static_cast<xcb_window_t*>(xcb_get_property_value(check.get())),
                                  XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto ids = reply(xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &maker), nullptr));
    if (!ids) return -1;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0; xcb_res_client_id_value_next(&it))
      if (xcb_res_client_id_value_value_length(it.data) >= 1)
        return static_cast<int>(*xcb_res_client_id_value_value(it.data));
    return -1;
  }
  // Whether the input focus is on the window or inside it.
  bool focusIn(xcb_window_t window) {
    auto focus = reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    for (xcb_window_t w = focus ? focus->focus : XCB_NONE; w != XCB_NONE && w != root();) {
      if (w == window) return true;
      auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
      w = tree ? tree->parent : XCB_NONE;
    }
    return false;
  }
  bool viewable(xcb_window_t window) {
    auto attributes = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

 private:
  template <typename T>
  static std::unique_ptr<T, decltype(&std::free)> reply(T* r) {
    return {r, &std::free};
  }
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  xcb_connection_t* c_;
};

// A process stopped, as a window manager on a machine too busy to run it
// for a while: continued when resumed, and in any case when this goes.
class Stopped {
 public:
  explicit Stopped(int pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Stopped() { resume(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  void resume() { kill(pid_, SIGCONT); }

 private:
  int pid_;
};

// When a dialog closes, the X server gives its focus to the dialog's frame
// (GTK) or to the pointer's window (Qt) until the window manager focuses the
// window under it; keys sent before then were lost (the first characters of
// a text typed at once, on a loaded machine). With the window manager
// stopped as the dialog closes and resumed a moment after the text was
// sent, all of the text reaches the window's field.
struct DialogProgram {
  const char* name;
  std::vector<std::string> argv;
};
void PrintTo(const DialogProgram& program, std::ostream* out) { *out << program.name; }

class DesktopFocusAfterADialog : public DesktopInput, public ::testing::WithParamInterface<DialogProgram> {};

TEST_P(DesktopFocusAfterADialog, TextTypedAsItClosesWaitsForTheWindowManagerToPlaceTheFocus) {
  Display display;
  ASSERT_TRUE(display.usable());
  const int windowManager = display.windowManagerPid();
  ASSERT_GT(windowManager, 0) << "no window manager named on the root";
  const std::string title = "dh-dialog-over-entry";
  std::vector<std::string> argv = GetParam().argv;
  argv.push_back(title);
  Program app(argv);
  auto titled = [&](const std::string& wanted) {
    for (const auto& w : helper_->result("windows"))
      if (w["pid"] == app.pid() && w.value("title", "") == wanted) return w;
    return json();
  };
  json main, dialog;
  ASSERT_TRUE(eventually([&] { return (main = titled(title)).is_object() && (dialog = titled(title + " dialog")).is_object(); }));
  const auto dialogWindow = static_cast<xcb_window_t>(std::stoul(dialog["id"].get<std::string>()));
  ASSERT_TRUE(eventually([&] { return display.focusIn(dialogWindow); })) << "the dialog never had the focus";
  auto fieldText = [&] {
    json answer = helper_->call("axTree", {{"window", main["id"]}});
    if (answer.contains("result"))
      for (const auto& n : answer["result"]["nodes"])
        if (n["role"] == "textfield") return n.value("value", "");
    return std::string("(no field)");
  };
  ASSERT_TRUE(eventually([&] { return fieldText().empty(); }));

  {
    Stopped stopped(windowManager);
    send({{"type", "key"}, {"key", "escape"}});
    ASSERT_TRUE(eventually([&] { return !display.viewable(dialogWindow); }, 5s)) << "the dialog did not close";
    // Sent at once, the text would reach the frame while the window manager
    // is still stopped; it has the rest of the 500 ms to place the focus.
    std::thread resume([&] {
      std::this_thread::sleep_for(150ms);
      stopped.resume();
    });
    send({{"type", "text"}, {"text", "abc"}});
    resume.join();
  }
  std::string text;
  EXPECT_TRUE(eventually([&] { return (text = fieldText()) == "abc"; }, 3s)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, DesktopFocusAfterADialog,
    ::testing::Values(
        DialogProgram{"gtk", {"/usr/bin/python3", std::string(DESKHAND_PROGRAMS) + "/dialog_over_entry_gtk.py"}},
        DialogProgram{"qt", {"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/python3",
                             std::string(DESKHAND_PROGRAMS) + "/dialog_over_entry_qt.py"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopClipboard, RoundTripsWithXclip) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  const std::string text = "clipboard ✓ ünïcode 日本 — line one\nline two";
  helper.result("clipboardWrite", {{"text", text}});
  EXPECT_EQ(run({"xclip", "-o", "-selection", "clipboard"}), text);
  EXPECT_EQ(run({"xclip", "-o", "-selection", "clipboard", "-target", "TARGETS"}).find("UTF8_STRING") !=
                std::string::npos,
            true);

  // Another program's text, read back; xclip serves it until someone else owns it.
  Program writer({"sh", "-c", "printf 'from xclip: é ü 😀' | xclip -i -selection clipboard -loops 1"});
  EXPECT_TRUE(eventually([&] { return helper.result("clipboardRead")["text"] == "from xclip: é ü 😀"; }, 5s));

  helper.result("clipboardWrite", {{"text", ""}});
  EXPECT_EQ(helper.result("clipboardRead")["text"], "");
}

// A write clears the clipboard, then owns it again: the X server's notice
// that the helper lost the old ownership comes once the new one is taken, and
// must not take the new text with it (the helper owned the clipboard and
// refused it to every program, having answered done).
TEST(DesktopClipboard, AWriteRightAfterAnotherIsPasted) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  for (int i = 0; i < 5; ++i) {
    const std::string text = "write " + std::to_string(i);
    helper.result("clipboardWrite", {{"text", "before " + text}});
    helper.result("clipboardWrite", {{"text", text}});
    EXPECT_EQ(run({"xclip", "-o", "-selection", "clipboard", "-target", "UTF8_STRING"}), text);
  }
}

// Texts larger than one X request carries go in pieces, both ways.
TEST(DesktopClipboard, LargeTextsGoInPieces) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  std::string text(20 << 20, 'a');  // over the 16 MiB one request carries
  for (std::size_t i = 0; i < text.size(); i += 4099) text[i] = static_cast<char>('b' + i % 23);
  helper.result("clipboardWrite", {{"text", text}});
  std::string pasted = run({"xclip", "-o", "-selection", "clipboard"});
  EXPECT_EQ(pasted.size(), text.size());
  EXPECT_TRUE(pasted == text) << "another program pastes the whole text";

  const std::string file = ::testing::TempDir() + "dh-clipboard-large.txt";
  {
    const std::string other = text + std::string(10 << 20, 'z');  // 30 MiB
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(other.data(), 1, other.size(), out);
    std::fclose(out);
  }
  Program writer({"xclip", "-i", "-selection", "clipboard", "-loops", "1", file});
  json read;
  EXPECT_TRUE(eventually([&] {
    read = helper.call("clipboardRead");
    return read.contains("result") && read["result"]["text"].get_ref<const std::string&>().size() == (30u << 20);
  }, 20s)) << read.dump().substr(0, 300);
  std::remove(file.c_str());
}

// An owner that does not hand its text over fails the read within the bound,
// never answering an empty clipboard; reads that come meanwhile share that
// bound instead of waiting one after another.
TEST(DesktopClipboard, AnOwnerThatDoesNotHandOverItsTextFailsTheRead) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  struct Case {
    const char* mode;
    const char* message;
  };
  for (auto [mode, message] : {Case{"silent", "the clipboard's owner did not answer within 1 s"},
                               Case{"stalls", "the clipboard's owner stopped after 1000 bytes of its text"}}) {
    SCOPED_TRACE(mode);
    Program owner({DESKHAND_CLIPBOARD_OWNER, mode});
    json answer;
    ASSERT_TRUE(eventually([&] {
      answer = helper.call("clipboardRead");
      return answer.contains("error");
    }));
    EXPECT_EQ(answer["error"], (json{{"code", "failed"}, {"message", message}}));
  }

  Program owner({DESKHAND_CLIPBOARD_OWNER, "silent"});
  ASSERT_TRUE(eventually([&] { return helper.call("clipboardRead").contains("error"); }));
  std::string lines;
  for (int id = 100; id < 110; ++id) lines += json{{"id", id}, {"method", "clipboardRead"}}.dump() + "\n";
  const auto start = std::chrono::steady_clock::now();
  helper.process().send(lines);
  for (int i = 0; i < 10; ++i) {
    auto line = helper.process().readLine(15s);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["error"]["code"], "failed");
  }
  // One after another they would take 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace deskhand::testing
