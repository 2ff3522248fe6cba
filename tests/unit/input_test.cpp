#include <gtest/gtest.h>

#include "harness.h"
#include "input/event_primitives.h"
#include "input/input_events.h"
#include "input/text_typing.h"

namespace deskhand::testing {
namespace {

const char* kDesk = R"({"apps":[{"pid":10,"name":"App"}],
  "windows":[{"id":5,"pid":10,"frame":[0,0,500,500]},{"id":6,"pid":77,"frame":[0,0,500,500]}]})";

// The recorded gesture, one compact line an effect: where each event went with
// its fields, every pause, every activation.
std::vector<std::string> gesture(Harness& h) {
  std::vector<std::string> out;
  for (const auto& e : h.desktop.effects()) {
    std::string kind = e["effect"];
    if (kind == "sleep") {
      out.push_back("sleep " + e["micros"].dump());
    } else if (kind == "activate") {
      out.push_back("activate " + e["pid"].dump());
    } else if (kind == "post") {
      const json& ev = e["event"];
      std::string line = e.contains("tap") ? "tap " : "pid" + e["pid"].dump() + " ";
      line += ev["kind"].get<std::string>() + " " + ev["type"].dump();
      if (ev.contains("location")) line += " @" + ev["location"].dump();
      if (ev.contains("button")) line += " b" + ev["button"].dump();
      if (ev.contains("keyCode")) line += " k" + ev["keyCode"].dump();
      if (ev.contains("wheels")) line += " w" + ev["wheels"].dump();
      if (ev.contains("flags")) line += " f" + ev["flags"].dump();
      if (ev["fields"].contains("1")) line += " c" + ev["fields"]["1"].dump();
      if (ev.contains("unicode")) line += " u" + std::to_string(ev["unicode"].size());
      EXPECT_EQ(ev["fields"]["42"], 168935646) << "every posted event carries the tag";
      EXPECT_TRUE(ev["fromSource"].get<bool>());
      out.push_back(line);
    }
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(EventPrimitives, FlagsAndPoints) {
  EXPECT_EQ(flags({"shift", "cmd"}), 0x120000u);
  EXPECT_EQ(flags({"win"}), 0x100000u);
  EXPECT_EQ(flags({"alt", "option", "shift"}), 0xA0000u);
  EXPECT_EQ(flags({"Shift", "command", "control"}), 0u);
  EXPECT_EQ(flags({}), 0u);
  json good{{"x", 10}, {"y", 20}, {"z", 1}};
  auto p = point(&good);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  for (json bad : {json{{"x", "10"}, {"y", 20}}, json::array({1, 2}), json(5), json{{"x", 1}}}) {
    try {
      point(&bad);
      ADD_FAILURE() << bad;
    } catch (const HelperError& e) {
      EXPECT_EQ(e.message(), "missing point");
    }
  }
  EXPECT_THROW(point(nullptr), HelperError);
}

TEST(Input, Gestures) {
  struct Case {
    const char* what;
    json params;
    Lines want;
  } cases[] = {
      {"background click: to the window's process, no move, no activation",
       {{"window", "5"}, {"event", {{"type", "click"}, {"x", 5}, {"y", 6}}}},
       {"pid10 mouse 1 @[5.0,6.0] b0 f0 c1", "sleep 25000", "pid10 mouse 2 @[5.0,6.0] b0 f0 c1", "sleep 40000"}},
      {"foreground click without a window: move, pause, click at the tap",
       {{"foreground", true}, {"event", {{"type", "click"}, {"x", 1}, {"y", 2}, {"button", "right"}}}},
       {"tap mouse 5 @[1.0,2.0] b1", "sleep 30000", "tap mouse 3 @[1.0,2.0] b1 f0 c1", "sleep 25000",
        "tap mouse 4 @[1.0,2.0] b1 f0 c1", "sleep 40000"}},
      {"foreground double click naming a window activates its app first",
       {{"foreground", 1}, {"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 2}, {"count", 2.9},
                                                        {"button", "Right"}, {"modifiers", {"shift", "bogus"}}}}},
       {"activate 10", "sleep 120000", "tap mouse 5 @[1.0,2.0] b0", "sleep 30000",
        "tap mouse 1 @[1.0,2.0] b0 f131072 c1", "sleep 25000", "tap mouse 2 @[1.0,2.0] b0 f131072 c1", "sleep 40000",
        "tap mouse 1 @[1.0,2.0] b0 f131072 c2", "sleep 25000", "tap mouse 2 @[1.0,2.0] b0 f131072 c2", "sleep 40000"}},
      {"middle button; count 0 is one click",
       {{"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 2}, {"count", 0}, {"button", "middle"}}}},
       {"pid10 mouse 25 @[1.0,2.0] b2 f0 c1", "sleep 25000", "pid10 mouse 26 @[1.0,2.0] b2 f0 c1", "sleep 40000"}},
      {"a window whose app is not running: no activation, still the pause",
       {{"foreground", true}, {"window", "6"}, {"event", {{"type", "move"}, {"x", 1}, {"y", 2}}}},
       {"sleep 120000", "tap mouse 5 @[1.0,2.0] b0", "sleep 30000"}},
      {"background move posts nothing", {{"window", "5"}, {"event", {{"type", "move"}, {"x", 1}, {"y", 2}}}}, {}},
      {"scroll: wheel 1 is -dy, wheel 2 is -dx, no flags, no pauses",
       {{"window", "5"}, {"event", {{"type", "scroll"}, {"x", 3}, {"y", 4}, {"dy", 3}, {"dx", -2.7}}}},
       {"pid10 scroll 22 @[3.0,4.0] w[-3,2,0]"}},
      {"scroll without amounts", {{"window", "5"}, {"event", {{"type", "scroll"}, {"x", 3}, {"y", 4}}}},
       {"pid10 scroll 22 @[3.0,4.0] w[0,0,0]"}},
      {"scroll amounts saturate",
       {{"window", "5"}, {"event", {{"type", "scroll"}, {"x", 3}, {"y", 4}, {"dy", -1e300}, {"dx", 1e300}}}},
       {"pid10 scroll 22 @[3.0,4.0] w[2147483647,-2147483648,0]"}},
      {"key with modifiers", {{"window", "5"}, {"event", {{"type", "key"}, {"key", "A"}, {"modifiers", {"cmd"}}}}},
       {"pid10 keyboard 10 k0 f1048576", "sleep 15000", "pid10 keyboard 11 k0 f1048576"}},
      {"key names are lower-cased", {{"window", "5"}, {"event", {{"type", "key"}, {"key", "PageUp"}}}},
       {"pid10 keyboard 10 k116 f0", "sleep 15000", "pid10 keyboard 11 k116 f0"}},
      {"a key outside the table without modifiers is typed",
       {{"window", "5"}, {"event", {{"type", "key"}, {"key", "é"}}}},
       {"pid10 keyboard 10 k0 u1", "pid10 keyboard 11 k0 u1", "sleep 8000"}},
      {"an empty key types nothing", {{"window", "5"}, {"event", {{"type", "key"}, {"key", ""}}}}, {}},
      {"modifiers that are not a list of texts count as none",
       {{"window", "5"}, {"event", {{"type", "key"}, {"key", "é"}, {"modifiers", {"cmd", 1}}}}},
       {"pid10 keyboard 10 k0 u1", "pid10 keyboard 11 k0 u1", "sleep 8000"}},
      {"empty text posts nothing", {{"window", "5"}, {"event", {{"type", "text"}, {"text", ""}}}}, {}},
      {"text that is not text is empty", {{"window", "5"}, {"event", {{"type", "text"}, {"text", 5}}}}, {}},
  };
  for (const auto& c : cases) {
    Harness h(json::parse(kDesk));
    h.desktop.clearEffects();
    EXPECT_EQ(h.call("input", c.params), json::object()) << c.what;
    EXPECT_EQ(gesture(h), c.want) << c.what;
  }
}

TEST(Input, Drag) {
  Harness h(json::parse(kDesk));
  h.desktop.clearEffects();
  h.call("input", {{"foreground", true},
                   {"event", {{"type", "drag"}, {"from", {{"x", 0}, {"y", 0}}}, {"to", {{"x", 120}, {"y", 12}}},
                              {"modifiers", {"shift"}}}}});
  Lines got = gesture(h);
  ASSERT_EQ(got.size(), 26u);
  EXPECT_EQ(got[0], "tap mouse 1 @[0.0,0.0] b0 f131072");
  EXPECT_EQ(got[1], "tap mouse 6 @[10.0,1.0] b0 f131072");
  EXPECT_EQ(got[2], "sleep 16000");
  EXPECT_EQ(got[23], "tap mouse 6 @[120.0,12.0] b0 f131072");
  EXPECT_EQ(got[25], "tap mouse 2 @[120.0,12.0] b0") << "the up event's flags are not set";
}

TEST(Input, CountIsCapped) {
  Harness h(json::parse(kDesk));
  h.call("input", {{"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}, {"count", 1e12}}}});
  EXPECT_EQ(h.desktop.effectsOf("post").size(), static_cast<std::size_t>(2 * kMaxClicks));
}

// An event the platform cannot make before anything was sent fails the
// request (nothing happened); once part of the gesture has gone, it is
// skipped and the rest still goes.
TEST(Input, EventsThePlatformCannotCreate) {
  auto f = json::parse(kDesk);
  // Each click and chunk makes its pair of events before posting either.
  f["eventFailures"] = {{"mouse", {1, 5}}, {"keyboard", {1, 5}}, {"scroll", {1}}};
  Harness h(f);
  const std::string none = "no input event could be made on this desktop";
  for (const json& event : {json{{"type", "click"}, {"x", 1}, {"y", 1}}, json{{"type", "text"}, {"text", "abc"}},
                            json{{"type", "scroll"}, {"x", 1}, {"y", 1}, {"dy", 3}}}) {
    h.desktop.clearEffects();
    EXPECT_EQ(h.error("input", {{"window", "5"}, {"event", event}}), (ErrorSeen{"failed", none, {}})) << event;
    EXPECT_TRUE(gesture(h).empty()) << event;
  }
  // Mouse events 3 and 4 make the first click; 5 (the second's button-down) fails.
  h.desktop.clearEffects();
  h.call("input", {{"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}, {"count", 2}}}});
  EXPECT_EQ(gesture(h), (Lines{"pid10 mouse 1 @[1.0,1.0] b0 f0 c1", "sleep 25000", "pid10 mouse 2 @[1.0,1.0] b0 f0 c1",
                               "sleep 40000"}));
  // Keyboard events 3 and 4 type the first chunk; 5 (the second's key-down) fails.
  h.desktop.clearEffects();
  h.call("input", {{"window", "5"}, {"event", {{"type", "text"}, {"text", std::string(20, 'a')}}}});
  EXPECT_EQ(gesture(h), (Lines{"pid10 keyboard 10 k0 u16", "pid10 keyboard 11 k0 u16", "sleep 8000"}));
}

TEST(Input, Errors) {
  const std::string perm = "Accessibility is not allowed for Vantrell";
  struct Case {
    json params;
    ErrorSeen want;
  } cases[] = {
      {json::object(), {"failed", "input needs an event", {}}},
      {{{"event", {{"type", 1}}}}, {"failed", "input needs an event", {}}},
      {{{"event", json::array()}}, {"failed", "input needs an event", {}}},
      {{{"event", {{"type", "click"}}}}, {"needs_foreground", "no window named for a background event", {}}},
      {{{"window", 5}, {"event", {{"type", "click"}}}}, {"needs_foreground", "no window named for a background event", {}}},
      {{{"window", "x99"}, {"event", {{"type", "text"}}}}, {"needs_foreground", "no window named for a background event", {}}},
      // A window named by a valid id that no window has: the target is gone,
      // in the foreground too (nothing may land in whatever has focus).
      {{{"window", "99"}, {"event", {{"type", "text"}}}}, {"not_found", "no window 99", {}}},
      {{{"window", "+0099"}, {"foreground", true}, {"event", {{"type", "text"}, {"text", "rm -rf ~\n"}}}},
       {"not_found", "no window 99", {}}},
      {{{"window", "999999"}, {"foreground", true}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}}}},
       {"not_found", "no window 999999", {}}},
      {{{"window", "5"}, {"event", {{"type", "click"}, {"x", "1"}, {"y", 2}}}}, {"failed", "missing point", {}}},
      {{{"window", "5"}, {"event", {{"type", "drag"}}}}, {"needs_foreground", "Dragging needs the real mouse.", {}}},
      {{{"foreground", true}, {"event", {{"type", "drag"}, {"from", {{"x", 1}, {"y", 1}}}}}}, {"failed", "missing point", {}}},
      {{{"window", "5"}, {"event", {{"type", "key"}}}}, {"failed", "key missing", {}}},
      {{{"window", "5"}, {"event", {{"type", "key"}, {"key", "é"}, {"modifiers", {"cmd"}}}}}, {"unsupported", "no key named é", {}}},
      {{{"window", "5"}, {"event", {{"type", "key"}, {"key", "page_up"}, {"modifiers", {"x"}}}}}, {"unsupported", "no key named page_up", {}}},
      {{{"window", "5"}, {"event", {{"type", "Click"}}}}, {"unsupported", "unknown event Click", {}}},
      // A name of several characters outside the table is no character to type.
      {{{"foreground", true}, {"event", {{"type", "key"}, {"key", "Page_Down"}}}}, {"unsupported", "no key named Page_Down", {}}},
      {{{"window", "5"}, {"event", {{"type", "key"}, {"key", "ctrl+c"}}}}, {"unsupported", "no key named ctrl+c", {}}},
      {{{"foreground", true}, {"event", {{"type", "key"}, {"key", "f13"}}}}, {"unsupported", "no key named f13", {}}},
  };
  for (const auto& c : cases) {
    Harness h(json::parse(kDesk));
    h.desktop.clearEffects();
    EXPECT_EQ(h.error("input", c.params), c.want) << c.params.dump();
    EXPECT_TRUE(h.desktop.effectsOf("post").empty()) << c.params.dump();
  }
  Harness untrusted(json{{"trusted", false}});
  EXPECT_EQ(untrusted.error("input", {{"foreground", true}, {"event", {{"type", "move"}, {"x", 1}, {"y", 1}}}}),
            (ErrorSeen{"permission", perm, "accessibility"}));
}

// A pointer event at a point on no display is refused before anything is
// posted: the window system would take the pointer to the nearest edge and
// click whatever is there. Two displays side by side, of different heights.
TEST(Input, PointsOnNoDisplayAreRefused) {
  auto f = json::parse(kDesk);
  f["displays"] = {{{"id", 1}, {"frame", {0, 0, 1440, 900}}, {"main", true}}, {{"id", 2}, {"frame", {1440, 0, 1920, 1080}}}};
  auto at = [](double x, double y) { return json{{"x", x}, {"y", y}}; };
  auto pointer = [&](const char* type, json p, bool foreground) {
    json event = p;
    event["type"] = type;
    return foreground ? json{{"foreground", true}, {"event", event}} : json{{"window", "5"}, {"event", event}};
  };
  auto drag = [&](json from, json to) {
    return json{{"foreground", true}, {"event", {{"type", "drag"}, {"from", from}, {"to", to}}}};
  };
  struct Case {
    json params;
    const char* message;  // null: taken
  } cases[] = {
      {pointer("click", at(99999, 99999), false), "no display at 99999,99999"},
      {pointer("click", at(1e308, 5), true), "no display at 1e+308,5"},
      {pointer("click", at(-1, 5), true), "no display at -1,5"},
      {pointer("move", at(5, -0.5), true), "no display at 5,-0.5"},
      {pointer("scroll", at(100, 950), false), "no display at 100,950"},  // below the shorter display
      {pointer("click", at(3360, 10), true), "no display at 3360,10"},    // the right edge is off it
      {drag(at(10, 10), at(100, 950)), "no display at 100,950"},
      {drag(at(-5e10, 10), at(10, 10)), "no display at -50000000000,10"},
      {pointer("click", at(100, 899.5), false), nullptr},
      {pointer("scroll", at(2000, 1000), true), nullptr},  // the taller display
      {pointer("move", at(1440, 0), true), nullptr},
      {drag(at(10, 10), at(3359, 1079)), nullptr},
  };
  for (const auto& c : cases) {
    Harness h(f);
    h.desktop.clearEffects();
    if (c.message == nullptr) {
      EXPECT_EQ(h.call("input", c.params), json::object()) << c.params.dump();
      EXPECT_FALSE(h.desktop.effectsOf("post").empty()) << c.params.dump();
    } else {
      EXPECT_EQ(h.error("input", c.params), (ErrorSeen{"not_found", c.message, {}})) << c.params.dump();
      EXPECT_TRUE(h.desktop.effectsOf("post").empty()) << c.params.dump();
    }
  }
  // A desktop that lists no display tells nothing: the point goes.
  f["displays"] = json::array();
  Harness none(f);
  EXPECT_EQ(none.call("input", pointer("click", at(99999, 5), false)), json::object());
}

TEST(Input, AKeyOutsideTheTableIsTypedWhenItIsOneCharacter) {
  // é, e + combining acute, a thumbs-up with a skin tone: one character each.
  for (std::string key : {"\xC3\xA9", "e\xCC\x81", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}) {
    Harness h(json::parse(kDesk));
    h.desktop.clearEffects();
    EXPECT_EQ(h.call("input", {{"window", "5"}, {"event", {{"type", "key"}, {"key", key}}}}), json::object());
    EXPECT_FALSE(h.desktop.effectsOf("post").empty()) << key;
  }
}

TEST(Input, ScreenLockStopsForegroundOnly) {
  auto f = json::parse(kDesk);
  f["screenLocked"] = true;
  Harness h(f);
  EXPECT_EQ(h.error("input", {{"foreground", true}, {"event", {{"type", "move"}, {"x", 1}, {"y", 1}}}}),
            (ErrorSeen{"secure_desktop", "The screen is locked; the user has to unlock it first.", {}}));
  EXPECT_EQ(h.call("input", {{"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}}}}), json::object());
}

TEST(Input, ActivationHappensEvenWhenTheEventThenFails) {
  Harness h(json::parse(kDesk));
  h.desktop.clearEffects();
  h.error("input", {{"foreground", true}, {"window", "5"}, {"event", {{"type", "bogus"}}}});
  EXPECT_EQ(gesture(h), (Lines{"activate 10", "sleep 120000"}));
}

TEST(Input, NoBackgroundRouteRefusesBeforeAnythingIsPosted) {
  auto f = json::parse(kDesk);
  f["backgroundRoute"] = false;
  Harness h(f);
  for (json event : {json{{"type", "click"}, {"x", 1}, {"y", 1}}, json{{"type", "text"}, {"text", "hello"}},
                     json{{"type", "key"}, {"key", "a"}}}) {
    EXPECT_EQ(h.error("input", {{"window", "5"}, {"event", event}}),
              (ErrorSeen{"needs_foreground", "no background route to that window", {}}));
  }
  EXPECT_TRUE(h.desktop.effectsOf("post").empty());
  EXPECT_EQ(h.call("input", {{"window", "5"}, {"foreground", true}, {"event", {{"type", "key"}, {"key", "a"}}}}),
            json::object());
}

// A backend that delivers in the background by other means than the event
// itself (a press through the accessibility layer) says what became of it:
// nothing done, or done with no effect to be seen, is never an empty success.
TEST(Input, BackgroundInputThatDidNothingIsNotASuccess) {
  const struct {
    const char* outcome;
    ErrorSeen error;
  } cases[] = {
      {"ignored", {"needs_foreground", "the window did not take the input in the background", {}}},
      {"noEffectSeen",
       {"failed", "the input reached the window in the background but nothing was seen to change", {}}},
  };
  for (const auto& c : cases) {
    auto f = json::parse(kDesk);
    f["backgroundOutcome"] = c.outcome;
    Harness h(f);
    for (json event : {json{{"type", "click"}, {"x", 1}, {"y", 1}}, json{{"type", "text"}, {"text", "hello"}}}) {
      EXPECT_EQ(h.error("input", {{"window", "5"}, {"event", event}}), c.error) << c.outcome;
    }
    EXPECT_EQ(h.call("input", {{"window", "5"}, {"foreground", true}, {"event", {{"type", "key"}, {"key", "a"}}}}),
              json::object());
  }
}

// Input the background cannot carry names what does carry it: the element's
// action, a click on the field first, or the foreground; a window whose
// program offers no accessibility objects is reached in the foreground only.
TEST(Input, ARefusedBackgroundEventNamesTheStepThatWorks) {
  const std::string front = "send it with foreground: true (the window is brought to the front first)";
  auto f = json::parse(kDesk);
  f["backgroundRoute"] = false;
  f["apps"][0]["windows"] = json::parse(R"([{"id":"w5","window":5,"AXRole":"AXWindow","children":[]}])");
  f["apps"].push_back(json::parse(
      R"({"pid":77,"name":"Terminal","windows":[{"id":"w6","window":6,"AXRole":"AXWindow","AXChildren":{"$error":-25208}}]})"));
  Harness h(f);
  const struct {
    json params;
    std::string step;
  } cases[] = {
      {{{"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}}}},
       "what is at that point cannot be clicked in the background: press its element by its ref (from a snapshot), "
       "or " + front},
      {{{"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}, {"button", "right"}}}},
       "only a left click without modifiers goes in the background: " + front},
      {{{"window", "5"}, {"event", {{"type", "text"}, {"text", "hello"}}}},
       "no text field of the window takes typing in the background: click the field first (or focus it by "
       "its ref), or " + front},
      {{{"window", "5"}, {"event", {{"type", "key"}, {"key", "f5"}}}},
       "in the background only typing, return, backspace and delete reach a text field: " + front},
      {{{"window", "5"}, {"event", {{"type", "scroll"}, {"x", 1}, {"y", 1}, {"dy", 2}}}},
       "scrolling needs the pointer: scrollIntoView on an element, or " + front},
      {{{"window", "6"}, {"event", {{"type", "text"}, {"text", "ls"}}}},
       "its program offers no accessibility objects, so nothing reaches it in the background: " + front},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.error("input", c.params), (ErrorSeen{"needs_foreground", "no background route to that window", {}}))
        << c.params.dump();
    EXPECT_EQ(h.step("input", c.params), c.step) << c.params.dump();
  }

  auto seen = json::parse(kDesk);
  seen["backgroundOutcome"] = "noEffectSeen";
  Harness quiet(seen);
  EXPECT_EQ(quiet.step("input", {{"window", "5"}, {"event", {{"type", "text"}, {"text", "hello"}}}}),
            "the text field that had it did not change: click the field the text is for (or focus it by its ref), "
            "then type again, or " + front);
  EXPECT_EQ(quiet.step("input", {{"window", "5"}, {"event", {{"type", "click"}, {"x", 1}, {"y", 1}}}}),
            "read the window to see whether it acted before sending it again");
}

TEST(TextTyping, ChunksOfSixteenUnitsKeepSurrogatePairsWhole) {
  auto chunks = [](const std::string& text, bool foreground = false) {
    Harness h(json::parse(kDesk));
    h.desktop.clearEffects();
    h.call("input", {{"window", "5"}, {"foreground", foreground}, {"event", {{"type", "text"}, {"text", text}}}});
    std::vector<int> sizes;
    for (const auto& e : h.desktop.effectsOf("post")) {
      if (e["event"]["keyDown"].get<bool>()) sizes.push_back(static_cast<int>(e["event"]["unicode"].size()));
      EXPECT_EQ(e.contains("tap"), foreground);
      EXPECT_FALSE(e["event"].contains("flags"));
    }
    std::size_t pauses = 0;
    for (const auto& e : h.desktop.effectsOf("sleep")) pauses += e["micros"] == 8000;
    EXPECT_EQ(pauses, sizes.size());
    return sizes;
  };
  EXPECT_EQ(chunks(std::string(16, 'a')), (std::vector<int>{16}));
  EXPECT_EQ(chunks(std::string(17, 'a')), (std::vector<int>{16, 1}));
  EXPECT_EQ(chunks(std::string(40, 'a'), true), (std::vector<int>{16, 16, 8}));
  // An emoji whose two units would straddle the 16th: that chunk ends early.
  EXPECT_EQ(chunks(std::string(15, 'a') + "\xF0\x9F\x98\x80" + "b"), (std::vector<int>{15, 3}));
  EXPECT_EQ(chunks(std::string(14, 'a') + "\xF0\x9F\x98\x80" + "b"), (std::vector<int>{16, 1}));
  EXPECT_EQ(chunks("line\nand\ttab"), (std::vector<int>{12}));
}

TEST(TextTyping, TextBeyondTheLimitIsRefusedWhole) {
  Harness h(json::parse(kDesk));
  auto e = h.error("input", {{"window", "5"}, {"event", {{"type", "text"}, {"text", std::string(10 << 20, 'x')}}}});
  EXPECT_EQ(e.code, "failed");
  EXPECT_TRUE(h.desktop.effectsOf("post").empty());
  h.call("input", {{"window", "5"}, {"event", {{"type", "text"}, {"text", std::string(kMaxTypedUnits, 'x')}}}});
  EXPECT_EQ(h.desktop.effectsOf("post").size(), 2 * kMaxTypedUnits / kTypingChunkUnits);
}

// Where the pointer is: where the desktop says, moved by pointer events in
// the input stream only; a desktop that does not tell refuses.
TEST(Cursor, WhereTheLastForegroundPointerEventLeftIt) {
  auto fixture = json::parse(kDesk);
  fixture["pointer"] = json::array({3, 4});
  Harness h(fixture);
  EXPECT_EQ(h.call("cursor"), json::parse(R"({"x":3,"y":4})"));
  h.call("input", {{"window", "5"}, {"event", {{"type", "click"}, {"x", 30}, {"y", 40}}}});
  EXPECT_EQ(h.call("cursor"), json::parse(R"({"x":3,"y":4})")) << "background input leaves the pointer";
  h.call("input", {{"foreground", true}, {"event", {{"type", "move"}, {"x", 10.5}, {"y", 20}}}});
  EXPECT_EQ(h.call("cursor"), json::parse(R"({"x":10.5,"y":20})"));

  Harness untold(json::parse(kDesk));
  EXPECT_EQ(untold.error("cursor"), (ErrorSeen{"unsupported", "this desktop does not tell where the pointer is", {}}));
}

// A keyboard that cannot give some character of the text: refused whole in
// the foreground, before anything is posted (a key named by one character
// goes the same way); the background route has its own means.
TEST(TextTyping, TextTheKeyboardCannotTypeIsRefusedWhole) {
  auto fixture = json::parse(kDesk);
  fixture["untypable"] = "é";
  for (json event : {json{{"type", "text"}, {"text", std::string(40, 'x') + "café"}},
                     json{{"type", "key"}, {"key", "é"}}}) {
    Harness h(fixture);
    EXPECT_EQ(h.error("input", {{"foreground", true}, {"window", "5"}, {"event", event}}),
              (ErrorSeen{"unsupported", "no key of this keyboard types that character", {}}))
        << event;
    EXPECT_TRUE(h.desktop.effectsOf("post").empty()) << event;
    h.call("input", {{"window", "5"}, {"event", event}});
    EXPECT_FALSE(h.desktop.effectsOf("post").empty()) << event;
  }
  Harness h(fixture);
  h.call("input", {{"foreground", true}, {"window", "5"}, {"event", {{"type", "text"}, {"text", "cafe"}}}});
  EXPECT_EQ(h.desktop.effectsOf("post").size(), 2u);
}

}  // namespace
}  // namespace deskhand::testing

namespace deskhand::testing {
namespace {

// A request the host has cancelled stops at the next safe point: typing
// between chunks, a multiple click between clicks, a drag between steps,
// where the button is let go. Nothing is left held.
TEST(Input, CancelledInputStopsAtTheNextSafePoint) {
  struct Case {
    const char* what;
    json params;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"typing: the first chunk only",
       {{"window", "5"}, {"event", {{"type", "text"}, {"text", std::string(250, 'a')}}}},
       {"pid10 keyboard 10 k0 u16", "pid10 keyboard 11 k0 u16", "sleep 8000"}},
      {"a triple click: the first click only",
       {{"window", "5"}, {"event", {{"type", "click"}, {"x", 3}, {"y", 4}, {"count", 3}}}},
       {"pid10 mouse 1 @[3.0,4.0] b0 f0 c1", "sleep 25000", "pid10 mouse 2 @[3.0,4.0] b0 f0 c1", "sleep 40000"}},
      {"a drag: let go where it started",
       {{"foreground", true}, {"event", {{"type", "drag"}, {"from", {{"x", 7}, {"y", 8}}}, {"to", {{"x", 120}, {"y", 12}}}}}},
       {"tap mouse 1 @[7.0,8.0] b0 f0", "tap mouse 2 @[7.0,8.0] b0"}},
  };
  for (const auto& c : cases) {
    Harness h(json::parse(kDesk));
    std::atomic<bool> cancelled{true};
    h.context.cancelled = &cancelled;
    h.desktop.clearEffects();
    EXPECT_THROW(h.call("input", c.params), HelperError) << c.what;
    Lines got = gesture(h);
    // Activation and the pointer's move before a foreground gesture are not the point here.
    std::erase_if(got, [](const std::string& l) { return l.rfind("activate", 0) == 0; });
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace deskhand::testing
