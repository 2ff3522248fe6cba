#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "harness.h"
#include "vocabulary/gates.h"

namespace deskhand::testing {
namespace {

ErrorSeen gateError(Harness& h, void (*gate)(Context&)) {
  try {
    gate(h.context);
  } catch (const HelperError& e) {
    return {e.code(), e.message(), e.grant()};
  }
  return {"passed", "", std::nullopt};
}

TEST(Gates, ScreenLockRefusesOnlyOnAPositiveReport) {
  struct Case {
    const char* session;
    bool refuses;
  } cases[] = {
      {R"({"CGSSessionScreenIsLocked": true})", true},
      {R"({"CGSSessionScreenIsLocked": false})", false},
      {R"({"CGSSessionScreenIsLocked": 1})", false},  // a number is not a boolean
      {R"({"CGSSessionScreenIsLocked": "yes"})", false},
      {R"({})", false},
      {R"(null)", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) {
    Harness h(json{{"session", json::parse(c.session)}});
    ErrorSeen e = gateError(h, requireUnlocked);
    if (c.refuses) {
      EXPECT_EQ(e, (ErrorSeen{"secure_desktop", "The screen is locked; the user has to unlock it first.", {}}));
    } else {
      EXPECT_EQ(e.code, "passed") << c.session;
    }
  }
}

TEST(Gates, AccessibilityRefusesWithoutTrust) {
  Harness h(json{{"trusted", false}});
  EXPECT_EQ(gateError(h, requireAccessibility),
            (ErrorSeen{"permission", "Accessibility is not allowed for Vantrell", "accessibility"}));
  h.desktop.setTrusted(true);  // asked afresh every time
  EXPECT_EQ(gateError(h, requireAccessibility).code, "passed");
}

// When no grant could help, neither the gate nor a request for the grant
// sends the host to ask for one; the screen grant is still asked for.
TEST(Gates, AccessibilityThatNoGrantCanGiveSaysWhatIsMissing) {
  Harness h(json{{"trusted", false}, {"screenCapture", false}, {"accessibilityUnavailable", "no session bus"}});
  EXPECT_EQ(gateError(h, requireAccessibility), (ErrorSeen{"failed", "no session bus", std::nullopt}));
  EXPECT_EQ(h.error("requestPermissions"), (ErrorSeen{"failed", "no session bus", std::nullopt}));
  EXPECT_TRUE(h.desktop.effectsOf("promptTrust").empty());
  EXPECT_EQ(h.desktop.effectsOf("requestScreenCapture").size(), 1u);
  EXPECT_EQ(h.call("permissions"), (json{{"screen", false}, {"accessibility", false}}));
}

TEST(Permissions, ReportsBothGrantsWithoutPrompting) {
  Harness h(json{{"trusted", false}, {"screenCapture", true}});
  EXPECT_EQ(h.call("permissions"), (json{{"screen", true}, {"accessibility", false}}));
  EXPECT_TRUE(h.desktop.effectsOf("promptTrust").empty());
}

// Prompts in the order they were made, then the sections opened in the order
// they were handed to the main thread (which opens them later).
std::vector<std::string> requestEffects(Harness& h) {
  EXPECT_TRUE(h.desktop.effectsOf("openURL").empty()) << "opened before the main thread ran";
  h.mainQueue.drain();
  std::vector<std::string> out;
  for (const auto& e : h.desktop.effects()) {
    std::string kind = e["effect"];
    if (kind == "openURL") kind += " " + e["url"].get<std::string>();
    if (kind == "promptTrust" || kind == "requestScreenCapture" || kind.rfind("openURL", 0) == 0)
      out.push_back(kind);
  }
  return out;
}

TEST(Permissions, RequestsPromptThenOpenTheSettingsOfWhatIsMissing) {
  const std::string ax = "openURL x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  const std::string screen = "openURL x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  struct Case {
    json params;
    std::vector<std::string> want;
  } cases[] = {
      {json::object(), {"promptTrust", "requestScreenCapture", ax, screen}},
      {{{"grant", "accessibility"}}, {"promptTrust", ax}},
      {{{"grant", "screen"}}, {"requestScreenCapture", screen}},
      {{{"grant", "Screen"}}, {}},
      {{{"grant", 5}}, {"promptTrust", "requestScreenCapture", ax, screen}},
  };
  for (const auto& c : cases) {
    Harness h(json{{"trusted", false}, {"screenCapture", false}});
    EXPECT_EQ(h.call("requestPermissions", c.params), json::object());
    EXPECT_EQ(requestEffects(h), c.want) << c.params.dump();
  }
  Harness granted;
  EXPECT_EQ(granted.call("requestPermissions"), json::object());
  EXPECT_TRUE(requestEffects(granted).empty());
}

// Where the platform runs a main loop of its own, the settings are opened
// there, not from the helper's queue.
TEST(Permissions, SettingsOpenInThePlatformsMainLoopWhenItHasOne) {
  Harness h(json{{"trusted", false}, {"screenCapture", true}});
  std::vector<std::function<void()>> platformLoop;
  h.mainQueue.forwardTo([&](std::function<void()> work) { platformLoop.push_back(std::move(work)); });
  EXPECT_EQ(h.call("requestPermissions"), json::object());
  h.mainQueue.drain();
  EXPECT_TRUE(h.desktop.effectsOf("openURL").empty());
  ASSERT_EQ(platformLoop.size(), 1u);
  platformLoop[0]();
  EXPECT_EQ(h.desktop.effectsOf("openURL").size(), 1u);
}

}  // namespace
}  // namespace deskhand::testing

namespace deskhand::testing {
namespace {

// A platform with several kinds of session names the one served; one with a
// single kind says nothing more than before.
TEST(Gates, HelloNamesTheSessionOnlyWhereThePlatformHasSeveral) {
  Harness wayland(json{{"platform", "linux"}, {"desktopSession", "wlroots"}});
  EXPECT_EQ(wayland.call("hello"),
            (json{{"platform", "linux"}, {"session", "wlroots"}, {"version", "0.1.0"}, {"background", true}}));
  Harness mac(json::object());
  EXPECT_FALSE(mac.call("hello").contains("session"));
}

// What the session cannot do is refused whole, with its reason, before
// anything is sent; what it can do goes on as before.
TEST(Gates, WhatTheSessionCannotDoIsRefusedBeforeAnythingIsDone) {
  // Without the grants too: no grant would help, so none is asked for.
  Harness h(json{{"trusted", false},
                 {"screenCapture", false},
                 {"apps", json::parse(R"([{"pid": 100, "name": "Notes"}])")},
                 {"windows", json::parse(R"([{"id": 7, "pid": 100, "frame": [0, 0, 400, 300]}])")},
                 {"unsupported",
                  {{"foregroundInput", "no foreground input in this session"},
                   {"screenCapture", "no capture in this session"},
                   {"idleTime", "no idle time in this session"},
                   {"clipboard", "no clipboard in this session"}}}});
  const json click = {{"type", "click"}, {"x", 10}, {"y", 10}};
  struct Case {
    const char* method;
    json params;
    const char* why;
  };
  const Case refused[] = {
      {"input", {{"foreground", true}, {"event", click}}, "no foreground input in this session"},
      {"input", {{"foreground", true}, {"window", "7"}, {"event", {{"type", "text"}, {"text", "hi"}}}},
       "no foreground input in this session"},
      {"screenshot", json::object(), "no capture in this session"},
      {"screenshot", {{"window", "7"}}, "no capture in this session"},
      {"idle", json::object(), "no idle time in this session"},
      {"clipboardRead", json::object(), "no clipboard in this session"},
      {"clipboardWrite", {{"text", "secret"}}, "no clipboard in this session"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(h.error(c.method, c.params), (ErrorSeen{"unsupported", c.why, {}})) << c.method << " " << c.params;
  for (const auto& effect : h.desktop.effects())
    EXPECT_EQ(effect["effect"], "createEventSource") << effect;  // the helper's own, at start
  // Background input is another route, and goes on.
  h.desktop.setTrusted(true);
  EXPECT_EQ(h.call("input", {{"window", "7"}, {"event", click}}), json::object());
  EXPECT_FALSE(h.desktop.effects().empty());
}

TEST(Gates, WithoutADesktopOnlyHelloAnswers) {
  Harness h(json{{"unavailable", "cannot reach the X display :7"}, {"platform", "linux"}});
  EXPECT_EQ(h.call("hello")["platform"], "linux");
  for (const char* method : {"windows", "permissions", "screenshot", "input", "idle", "clipboardWrite"})
    EXPECT_EQ(h.error(method), (ErrorSeen{"failed", "cannot reach the X display :7", {}})) << method;
  // An unknown method is still unknown.
  EXPECT_EQ(h.error("nonsense").code, "unsupported");
}

}  // namespace
}  // namespace deskhand::testing
