/*
 * Runs the application methods (apps, open, frontmost, activate) against a fake desktop built from
 * JSON, so no real process is listed, started or raised. A test parses the shared fixture, changes
 * a key where it needs to, and sends a request through the harness. It then checks the answer and,
 * for open and activate, the effects the fake desktop recorded. Most cases build a new harness, so
 * effects from one case don't count in another.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "windows/applications.h"

namespace deskhand::testing {
namespace {

// The entries differ in what can name an app: a bundle id, an executable path, a pid alone, or
// fields that are present but empty. Pid 40 has a policy and pid 500 is the fixture's own
// top-level pid; both are missing from the expected list.
const char* kApps = R"({
  "pid": 500,
  "apps":[
    {"pid":10,"name":"Safari","bundleId":"com.apple.Safari","windows":[{"id":"s1","window":11}],"focusedWindow":"s1"},
    {"pid":20,"executable":"/opt/Tools/MyTool","name":""},
    {"pid":30},
    {"pid":40,"name":"Agent","policy":1},
    {"pid":500,"name":"Self"},
    {"pid":60,"name":"Bundled","bundleId":"","executable":"/x/Y"},
    {"pid":70,"executable":"/Applications/Élan.app/Contents/MacOS/ÉLAN"}
  ],
  "frontmost": 10,
  "installed":[{"name":"Safari","path":"/Applications/Safari.app","bundleId":"com.apple.Safari"}]})";

TEST(Applications, ListsRegularAppsWithIdsAndTheActiveOne) {
  Harness h(json::parse(kApps));
  // A bundle id is used as it stands, even when empty (pid 60). Without one, the id is the
  // executable's last path part in lower case, so /opt/Tools/MyTool gives mytool, and failing that
  // pid30. A missing name falls back to the id, while an empty name stays empty.
  json want = json::parse(R"([
    {"name":"Safari","id":"com.apple.Safari","pid":10,"active":true},
    {"name":"","id":"mytool","pid":20,"active":false},
    {"name":"pid30","id":"pid30","pid":30,"active":false},
    {"name":"Bundled","id":"","pid":60,"active":false},
    {"name":"élan","id":"élan","pid":70,"active":false}])");
  EXPECT_EQ(h.call("apps"), want);
}

TEST(Applications, NoneActiveWhenTheFrontmostIsNotRegular) {
  auto f = json::parse(kApps);
  f["frontmost"] = 40;
  Harness h(f);
  for (const auto& a : h.call("apps")) EXPECT_FALSE(a["active"].get<bool>());
  EXPECT_EQ(Harness(json::object()).call("apps"), json::array());
}

TEST(Applications, OpenChoosesTheLauncherOption) {
  struct Case {
    json app;
    std::vector<std::string> args;
    std::optional<ErrorSeen> error;
  } cases[] = {
      {"Safari", {"-a", "Safari"}, std::nullopt},
      {"com.apple.Safari", {"-b", "com.apple.Safari"}, std::nullopt},
      {"/Applications/Safari.app", {"-a", "/Applications/Safari.app"}, std::nullopt},
      {"Tool 2.1", {"-b", "Tool 2.1"}, ErrorSeen{"not_found", "no app named Tool 2.1", {}}},
      {"-n", {"-a", "-n"}, ErrorSeen{"not_found", "no app named -n", {}}},
      {5, {}, ErrorSeen{"failed", "name an app", {}}},
      {"", {}, ErrorSeen{"failed", "name an app", {}}},
      {nullptr, {}, ErrorSeen{"failed", "name an app", {}}},
  };
  // A slash selects -a even though Safari.app has a dot; otherwise a dot selects -b, as in "Tool
  // 2.1". A not_found case still records its one launch, but a missing, empty or non-text name
  // launches nothing.
  for (const auto& c : cases) {
    Harness h(json::parse(kApps));
    json params = c.app.is_null() ? json::object() : json{{"app", c.app}};
    if (c.error) {
      EXPECT_EQ(h.error("open", params), *c.error) << c.app;
    } else {
      EXPECT_EQ(h.call("open", params), json::object());
    }
    auto launches = h.desktop.effectsOf("launch");
    if (c.args.empty()) {
      EXPECT_TRUE(launches.empty());
    } else {
      ASSERT_EQ(launches.size(), 1u);
      EXPECT_EQ(launches[0]["args"], json(c.args));
    }
  }
}

TEST(Applications, OpenPassesOnALaunchFailure) {
  auto f = json::parse(kApps);
  f["launchError"] = "The launcher could not be started.";
  Harness h(f);
  try {
    h.call("open", {{"app", "Safari"}});
    ADD_FAILURE();
  } catch (const HelperError&) {
    ADD_FAILURE() << "a launch failure is not a HelperError";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The launcher could not be started.");
  }
}

TEST(Applications, FrontmostWithAndWithoutAccessibility) {
  Harness h(json::parse(kApps));
  // The window is the number 11 as text, not the fixture's element id s1. Without accessibility
  // the key is left out rather than sent empty.
  EXPECT_EQ(h.call("frontmost"), json::parse(R"({"pid":10,"appId":"com.apple.Safari","window":"11"})"));
  h.desktop.setTrusted(false);
  EXPECT_EQ(h.call("frontmost"), json::parse(R"({"pid":10,"appId":"com.apple.Safari"})"));
  Harness none;
  EXPECT_EQ(none.call("frontmost"), json::parse(R"({"pid":0,"appId":""})"));
  auto f = json::parse(kApps);
  f["frontmost"] = 40;  // not regular: still reported
  EXPECT_EQ(Harness(f).call("frontmost")["pid"], 40);
}

TEST(Applications, ActivateOnlyAProcessThatRuns) {
  struct Case {
    json params;
    bool activates;
  } cases[] = {
      {{{"pid", 20}}, true},     {{{"pid", 20.7}}, true},  {{{"pid", "20"}}, false}, {json::object(), false},
      {{{"pid", 99}}, false},    {{{"pid", 1e300}}, false}, {{{"pid", -1e300}}, false},
      {{{"pid", 4294967316.0}}, false},  // would wrap to 20
  };
  // A fraction is cut off, so 20.7 activates 20. 4294967316 is 2^32 + 20, which a 32-bit
  // conversion without a range check would turn into a running pid. Refused values still answer
  // with an empty object, so the recorded effects are what tell the cases apart.
  for (const auto& c : cases) {
    Harness h(json::parse(kApps));
    EXPECT_EQ(h.call("activate", c.params), json::object());
    EXPECT_EQ(h.desktop.effectsOf("activate").size(), c.activates ? 1u : 0u) << c.params.dump();
  }
}

}  // namespace
}  // namespace deskhand::testing
