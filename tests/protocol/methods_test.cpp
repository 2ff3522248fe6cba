// Every method through deskhand-sim on the sample desktop, as a host sees it,
// with the effects the simulator logs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "sim_process.h"

namespace deskhand::testing {
namespace {

using json = nlohmann::json;

// The tests' literal ids, names, counts and clipboard text come from this fixture, so an edit to
// it can break assertions below.
const std::string kExample = std::string(DESKHAND_EXAMPLES) + "/desktop.json";

// A simulator session: requests answered one at a time, effects read back from the log.
class Session {
 public:
  // The process id and a per-process counter keep log names apart, so parallel test runs and
  // several sessions in one run do not mix their effects.
  explicit Session(const std::string& fixture = kExample)
      : log_(std::string("/tmp/deskhand-effects-") + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".jsonl"),
        sim_({fixture, "--log", log_}) {}
  ~Session() {
    // Ending the child comes first, so its error output and sanitizer reports are complete when
    // checked and the log is no longer in use when removed. Each test using a Session gets these
    // checks without asking.
    EXPECT_EQ(sim_.closeAndWait(), 0);
    EXPECT_EQ(sim_.stderrText(), "");
    EXPECT_EQ(sim_.sanitizerReports(), "");
    std::remove(log_.c_str());
  }

  // Sends one line and waits for one line, so the id check holds only while requests never
  // overlap.
  json call(const std::string& method, const json& params = json::object()) {
    json request{{"id", ++id_}, {"method", method}, {"params", params}};
    sim_.send(request.dump() + "\n");
    auto line = sim_.readLine();
    if (!line) {
      ADD_FAILURE() << "no answer to " << request.dump();
      // A null json still accepts ["result"] and yields null, so a caller's comparison fails
      // instead of crashing.
      return nullptr;
    }
    json response = json::parse(*line);
    EXPECT_EQ(response["id"], id_);
    return response;
  }

  // Rereads the log from the start, so the list covers the whole session so far, not just what
  // happened since the last call. Nothing here waits for the log; the tests rely on an effect
  // being written before its request is answered.
  std::vector<json> effects(const std::string& kind) {
    std::ifstream in(log_);
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) {
      json e = json::parse(line);
      if (e["effect"] == kind) out.push_back(e);
    }
    return out;
  }

 private:
  static inline int counter_ = 0;
  // Must stay declared before sim_: members are initialised in declaration order, and sim_ is
  // given this path.
  std::string log_;
  SimProcess sim_;
  int id_ = 0;
};

TEST(Methods, WindowsTreeAndActionsOnTheSampleDesktop) {
  Session s;
  json windows = s.call("windows")["result"];
  std::map<std::string, json> byId;
  // Indexed by id so that the checks do not depend on the order of the windows.
  for (const auto& w : windows) byId[w["id"]] = w;
  EXPECT_EQ(windows.size(), 4u);
  EXPECT_TRUE(byId["4127"]["focused"].get<bool>());
  EXPECT_TRUE(byId["4130"]["minimized"].get<bool>());
  EXPECT_FALSE(byId.count("9000")) << "a menu-bar item is not an ordinary window";

  json tree = s.call("axTree", {{"window", "4127"}})["result"];
  ASSERT_GE(tree["nodes"].size(), 6u);
  EXPECT_EQ(tree["nodes"][0]["name"], "Save");
  EXPECT_EQ(tree["nodes"][0]["ref"], "w4127.1");
  EXPECT_EQ(s.call("axAction", {{"ref", "w4127.1"}, {"action", "press"}})["result"], json::object());
  EXPECT_EQ(s.call("axAction", {{"ref", "w4127.4"}, {"action", "setValue"}, {"value", "Buy bread"}})["result"],
            json::object());
  auto pressed = s.effects("performAction");
  // Two actions were sent but one effect is expected: setValue is not logged as performAction.
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0]["element"], "save");
  // Refs count from 1 and the array from 0, so w4127.4, which was just set, is nodes[3].
  EXPECT_EQ(s.call("axTree", {{"window", "4127"}})["result"]["nodes"][3]["value"], "Buy bread");
  EXPECT_EQ(s.call("axAction", {{"ref", "w4127.99"}, {"action", "press"}})["error"],
            json::parse(R"({"code":"stale_ref","message":"ref w4127.99 is stale; read the window again"})"));

  json secure = s.call("axTree", {{"window", "4130"}})["result"]["nodes"][0];
  EXPECT_TRUE(secure["secure"].get<bool>());
  // The key has to be absent altogether; an empty value would also fail.
  EXPECT_FALSE(secure.contains("value"));
}

TEST(Methods, AppsOpenFrontmostActivate) {
  Session s;
  json apps = s.call("apps")["result"];
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_TRUE(apps[0]["active"].get<bool>());
  EXPECT_EQ(s.call("open", {{"app", "Calculator"}})["result"], json::object());
  EXPECT_EQ(s.call("open", {{"app", "Tool 1.2"}})["error"]["message"], "no app named Tool 1.2");
  auto launches = s.effects("launch");
  // The failed open is counted too, since the launch is logged even when no app is found.
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0]["args"], json::parse(R"(["-a","Calculator"])"));
  // The name containing a dot is tried with -b, as an identifier, whereas Calculator went with -a.
  // The error still quotes the name as the host gave it.
  EXPECT_EQ(launches[1]["args"], json::parse(R"(["-b","Tool 1.2"])"));
  EXPECT_EQ(s.call("frontmost")["result"], json::parse(R"({"pid":501,"appId":"com.example.TextEdit","window":"4127"})"));
  // The answer is not checked here; the next frontmost call shows whether the switch took effect.
  s.call("activate", {{"pid", 502}});
  EXPECT_EQ(s.call("frontmost")["result"]["pid"], 502);
  EXPECT_EQ(s.call("pointVisible", {{"window", "4127"}, {"x", 150}, {"y", 150}})["result"]["visible"], true);
  EXPECT_EQ(s.call("pointVisible", {{"window", "4127"}, {"x", 1000}, {"y", 500}})["result"]["visible"], false);
}

TEST(Methods, InputScreenshotDisplaysClipboardIdle) {
  Session s;
  EXPECT_EQ(s.call("input", {{"window", "4127"}, {"event", {{"type", "text"}, {"text", "hello"}}}})["result"],
            json::object());
  auto posts = s.effects("post");
  // Five characters make two posts, so text is not sent one event per character.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0]["pid"], 501);
  // Key 42 is the number of kCGEventSourceUserData, so this pins the tag carried by posted events.
  EXPECT_EQ(posts[0]["event"]["fields"]["42"], 168935646);

  json shot = s.call("screenshot")["result"];
  EXPECT_EQ(shot["width"], 1280);
  EXPECT_EQ(shot["height"], 800);
  // Base64 turns the first three JPEG bytes, FF D8 FF, into the six-bit values 63, 61, 35 and 63,
  // which are these four characters.
  EXPECT_EQ(shot["data"].get<std::string>().substr(0, 4), "/9j/") << "a JPEG";
  auto captures = s.effects("capture");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0]["excluded"], json::array({800})) << "the host's windows are left out";

  json displays = s.call("displays")["result"];
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_TRUE(displays[0]["primary"].get<bool>());

  EXPECT_EQ(s.call("clipboardRead")["result"]["text"], "hello from the clipboard");
  s.call("clipboardWrite", {{"text", "copied"}});
  // Reading back a different text from the one above shows that the write reached the simulator's
  // state.
  EXPECT_EQ(s.call("clipboardRead")["result"]["text"], "copied");
  EXPECT_EQ(s.call("idle")["result"]["ms"], 4200);
}

TEST(Methods, GatesFromFixtureStates) {
  Session locked(std::string(DESKHAND_FIXTURES) + "/locked_untrusted.json");
  json lockError = json::parse(R"({"code":"secure_desktop","message":"The screen is locked; the user has to unlock it first."})");
  json permError = json::parse(R"({"code":"permission","message":"Accessibility is not allowed for Vantrell","grant":"accessibility"})");
  // This fixture is both locked and without screen permission, so the result fixes the order: for
  // a screenshot the lock is reported first. The accessibility calls below report the missing
  // permission instead, although the screen is locked.
  EXPECT_EQ(locked.call("screenshot")["error"], lockError);
  EXPECT_EQ(locked.call("axTree", {{"window", "1"}})["error"], permError);
  EXPECT_EQ(locked.call("input", {{"window", "1"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}}}})["error"], permError);
  EXPECT_EQ(locked.call("permissions")["result"], json::parse(R"({"screen":false,"accessibility":false})"));
  EXPECT_EQ(locked.call("requestPermissions")["result"], json::object());
  // The empty result says nothing about the prompt, so the log is what shows that it was raised
  // exactly once.
  EXPECT_EQ(locked.effects("promptTrust").size(), 1u);
}

}  // namespace
}  // namespace deskhand::testing
