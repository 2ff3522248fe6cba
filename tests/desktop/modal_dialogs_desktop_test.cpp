// A button whose handler runs a modal dialog, pressed through accessibility:
// ATK's bridge (GTK 3, wxGTK) runs the dialog's loop inside its answer to the
// press. The application must keep answering throughout (the dialog and the
// window under it read, typing reaches the dialog, Escape closes it) and
// after, however often it is done.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <ostream>
#include <string>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

using Nodes = std::vector<json>;

struct ModalProgram {
  const char* name;
  const char* script;
};
void PrintTo(const ModalProgram& program, std::ostream* out) { *out << program.script; }

class DesktopModalDialogs : public HelperTest, public ::testing::WithParamInterface<ModalProgram> {
 protected:
  // A snapshot of the window, which must come quickly: an application that
  // is taken as hung answers only after the messaging time-out (3 s).
  json quickTree(const json& window) {
    auto start = std::chrono::steady_clock::now();
    json answer = helper_->call("axTree", {{"window", window["id"]}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << answer.dump();
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return answer;
  }
  static json nodeOf(const json& answer, const std::string& role, const std::string& name = "") {
    if (!answer.contains("result")) return json();
    for (const auto& n : answer["result"]["nodes"])
      if (n["role"] == role && (name.empty() || n.value("name", "") == name)) return n;
    return json();
  }
  // Processes that keep action connections for helpers that have ended,
  // started on this desktop.
  static int keepersOnThisDesktop() {
    const char* display = std::getenv("DISPLAY");
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string args((std::istreambuf_iterator<char>(cmdline)), {});
      if (args.find("--keep-action-lines") == std::string::npos) continue;
      std::ifstream envFile(entry.path() / "environ");
      std::string env((std::istreambuf_iterator<char>(envFile)), {});
      if (display != nullptr && env.find(std::string("DISPLAY=") + display + '\0') != std::string::npos) ++count;
    }
    return count;
  }
  // The window of the process whose title has `part`, or null.
  json windowTitled(int pid, const std::string& part) {
    for (const auto& w : helper_->result("windows"))
      if (w["pid"] == pid && w.value("title", "").find(part) != std::string::npos) return w;
    return json();
  }
};

TEST_P(DesktopModalDialogs, TheApplicationAnswersWhileAndAfterAPressedButtonRunsAModalDialog) {
  const std::string title = std::string("dh-modal-") + GetParam().name;
  Program app({"/usr/bin/python3", std::string(DESKHAND_PROGRAMS) + "/" + GetParam().script, title}, true);
  json main = windowWithTree(app.pid());
  const json button = nodeOf(quickTree(main), "button", "Open dialog");
  ASSERT_TRUE(button.is_object());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The press is answered as done, or as sent and maybe carried out
    // (a bridge that answers once the handler returns): never as refused or
    // the application hanging.
    json press = helper_->call("axAction", {{"ref", button["ref"]}, {"action", "press"}});
    if (press.contains("error")) {
      EXPECT_NE(press["error"]["message"].get<std::string>().find("(-25291)"), std::string::npos) << press.dump();
    }
    json dialog;
    ASSERT_TRUE(eventually([&] { return (dialog = windowTitled(app.pid(), title + " dialog")).is_object(); }, 5s));

    // Both windows read while the dialog's loop runs inside the press.
    json field;
    ASSERT_TRUE(eventually([&] { return (field = nodeOf(quickTree(dialog), "textfield")).is_object(); }, 5s));
    EXPECT_TRUE(nodeOf(quickTree(main), "button", "Open dialog").is_object());

    // Typing reaches the dialog (a key makes the bridge run a loop of its
    // own, which is where an application used to hang), and it still reads.
    helper_->result("input", {{"window", dialog["id"]}, {"foreground", true},
                              {"event", {{"type", "text"}, {"text", "typed" + std::to_string(round)}}}});
    EXPECT_TRUE(eventually([&] { return nodeOf(quickTree(dialog), "textfield").value("value", "") == "typed" + std::to_string(round); }, 3s));
    EXPECT_TRUE(nodeOf(quickTree(main), "button", "Open dialog").is_object());

    // Escape closes it; the window under it reads at once.
    helper_->result("input", {{"window", dialog["id"]}, {"foreground", true},
                              {"event", {{"type", "key"}, {"key", "escape"}}}});
    EXPECT_TRUE(eventually([&] { return windowTitled(app.pid(), title + " dialog").is_null(); }, 5s));
    EXPECT_TRUE(nodeOf(quickTree(main), "button", "Open dialog").is_object());
  }

  // The dialog's handler returned both times: the application says how each
  // dialog closed, with what was typed in it.
  kill(app.pid(), SIGTERM);
  auto [out, status] = app.finish(5s);
  EXPECT_NE(out.find("typed0"), std::string::npos) << out;
  EXPECT_NE(out.find("typed1"), std::string::npos) << out;
}

// The helper ends (its host is done) while the dialog its press opened is
// still up: the connection the press came on must outlive it until the
// dialog's loop has returned, or the bridge waits on itself at the next key.
// Nothing of the helper's stays behind once the dialog has closed.
TEST_P(DesktopModalDialogs, TheApplicationAnswersAfterTheHelperThatPressedEndsUnderItsDialog) {
  const std::string title = std::string("dh-modal-end-") + GetParam().name;
  Program app({"/usr/bin/python3", std::string(DESKHAND_PROGRAMS) + "/" + GetParam().script, title}, true);
  json main = windowWithTree(app.pid());
  const json button = nodeOf(quickTree(main), "button", "Open dialog");
  ASSERT_TRUE(button.is_object());
  helper_->call("axAction", {{"ref", button["ref"]}, {"action", "press"}});
  json dialog;
  ASSERT_TRUE(eventually([&] { return (dialog = windowTitled(app.pid(), title + " dialog")).is_object(); }, 5s));
  ASSERT_TRUE(eventually([&] { return nodeOf(quickTree(dialog), "textfield").is_object(); }, 5s));
  helper_->result("input", {{"window", dialog["id"]}, {"foreground", true},
                            {"event", {{"type", "text"}, {"text", "before "}}}});
  helper_.reset();

  // Another helper, as the next host would start: the dialog takes keys and
  // closes, and the application answers.
  helper_ = std::make_unique<Helper>();
  helper_->result("input", {{"window", dialog["id"]}, {"foreground", true},
                            {"event", {{"type", "text"}, {"text", "after"}}}});
  helper_->result("input", {{"window", dialog["id"]}, {"foreground", true},
                            {"event", {{"type", "key"}, {"key", "escape"}}}});
  EXPECT_TRUE(eventually([&] { return windowTitled(app.pid(), title + " dialog").is_null(); }, 5s));
  main = windowWithTree(app.pid());
  EXPECT_TRUE(nodeOf(quickTree(main), "button", "Open dialog").is_object());
  EXPECT_TRUE(eventually([&] { return keepersOnThisDesktop() == 0; }, 5s)) << keepersOnThisDesktop();

  kill(app.pid(), SIGTERM);
  auto [out, status] = app.finish(5s);
  EXPECT_NE(out.find("after"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Toolkits, DesktopModalDialogs,
                         ::testing::Values(ModalProgram{"gtk", "modal_gtk.py"}, ModalProgram{"wx", "modal_wx.py"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace deskhand::testing
