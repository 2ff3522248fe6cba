/*
 * Tests the layer that reads raw accessibility attributes and window-list dictionaries into typed
 * values. The AxRead tests take handles from a fake desktop and check what counts as text, a
 * frame, a list of actions or a window id. The WindowInventory tests feed in lists with damaged
 * entries, then check the lookup from a window number to its accessibility element. A value that
 * cannot be read mostly comes back empty; axWindow is the exception and throws an error with a
 * message.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "windows/ax_read.h"
#include "windows/window_inventory.h"

namespace deskhand::testing {
namespace {

TEST(AxRead, AttributesThroughTheReadingRules) {
  // A frame needs both a point and a size of the right kinds. "half" lacks the size and "swapped"
  // has the two kinds exchanged, so neither has one. The "actions" list of "e" holds a 5 among its
  // texts, which spoils the whole list, not just that member.
  Harness h(json::parse(R"({"elements":[{"id":"e",
      "AXTitle":"", "AXValue":0, "AXEnabled":false, "AXHelp":2.5, "AXLabel":{"$ref":"e"},
      "AXDescription":{"$error":-25212}, "AXRoleDescription":{"$none":true}, "AXIdentifier":"id",
      "AXPosition":{"$point":[1,2]}, "AXSize":{"$size":[-3,4.5]}, "actions":["AXPress",5]},
    {"id":"half","AXPosition":{"$point":[1,2]}},
    {"id":"swapped","AXPosition":{"$size":[1,2]},"AXSize":{"$point":[1,2]}},
    {"id":"win","window":0}, {"id":"win7","window":7}, {"id":"winErr","window":{"$error":-25200}}]})"));
  auto& ax = h.desktop.accessibility();
  auto e = h.desktop.handleOf("e");
  EXPECT_EQ(axString(ax, e, "AXTitle"), std::nullopt);  // empty text
  EXPECT_EQ(axString(ax, e, "AXValue"), "0");
  // A boolean reads as number text, so false becomes "0" and not "false".
  EXPECT_EQ(axString(ax, e, "AXEnabled"), "0");
  EXPECT_EQ(axString(ax, e, "AXHelp"), "2.5");
  EXPECT_EQ(axString(ax, e, "AXLabel"), std::nullopt);  // an element
  EXPECT_EQ(axString(ax, e, "AXDescription"), std::nullopt);
  EXPECT_EQ(axString(ax, e, "AXRoleDescription"), std::nullopt);
  EXPECT_EQ(axString(ax, e, "AXIdentifier"), "id");
  auto frame = axFrame(ax, e);
  ASSERT_TRUE(frame);
  // A negative width is kept as read; axFrame does not normalize it.
  EXPECT_EQ(frame->width, -3);
  EXPECT_EQ(frame->height, 4.5);
  EXPECT_FALSE(axFrame(ax, h.desktop.handleOf("half")));
  EXPECT_FALSE(axFrame(ax, h.desktop.handleOf("swapped")));
  EXPECT_TRUE(axActions(ax, e).empty()) << "a list with a non-text member reads as empty";
  // An element that reports window 0 is treated as having no window at all.
  EXPECT_FALSE(windowID(ax, h.desktop.handleOf("win")));
  EXPECT_EQ(windowID(ax, h.desktop.handleOf("win7")), 7u);
  EXPECT_FALSE(windowID(ax, h.desktop.handleOf("winErr")));

  h.desktop.setTrusted(false);
  // The handle was obtained while access was allowed and is still held, but reads through it now
  // give nothing. "AXIdentifier" read as "id" a moment ago, so the permission is the one thing
  // that changed.
  EXPECT_FALSE(axString(ax, e, "AXIdentifier"));
  EXPECT_FALSE(windowID(ax, h.desktop.handleOf("win7")));
  EXPECT_TRUE(axChildren(ax, e).empty());
}

TEST(AxRead, NumberText) {
  EXPECT_EQ(numberText(1), "1");
  // Negative zero loses its sign; "-0" would otherwise appear as a value that differs from "0".
  EXPECT_EQ(numberText(-0.0), "0");
  EXPECT_EQ(numberText(0.1), "0.1");
  EXPECT_EQ(numberText(1e20), "1e+20");
}

TEST(AxRead, AppElementSetsTheTimeoutFirst) {
  Harness h;
  // Creating an application element does not contact the process, so a handle comes back even for
  // a pid nobody has. The failure appears at the first attribute read, at the end of this test.
  auto app = appElement(h.desktop.accessibility(), 12345);  // no such process: still an element
  ASSERT_TRUE(app);
  auto t = h.desktop.effectsOf("messagingTimeout");
  // Making the element has to record one timeout of 3 seconds. It is checked before the attribute
  // read, so an application that hangs cannot block a first read for longer.
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]["seconds"], 3.0);
  EXPECT_FALSE(axAttr(h.desktop.accessibility(), app, "AXWindows"));
}

TEST(WindowInventory, BuildsRecordsAndSkipsUnusableEntries) {
  // Of these entries the first, the second and the last survive. A number, a pid and four finite
  // bounds are required, and each must fit its type: 4294967296 is 2^32, too large for a window
  // number, and 3e9 is too large for a pid. A layer may be missing and then reads as 0, but a
  // layer of 1e300 drops the entry.
  Harness h(json::parse(R"({"windowList":[
      {"kCGWindowNumber":1,"kCGWindowOwnerPID":10,"kCGWindowBounds":{"X":0,"Y":0,"Width":50,"Height":60},
       "kCGWindowOwnerName":"A","kCGWindowName":"T","kCGWindowIsOnscreen":true,"kCGWindowLayer":3},
      {"kCGWindowNumber":2.9,"kCGWindowOwnerPID":10.5,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4},
       "kCGWindowOwnerName":7,"kCGWindowName":"","kCGWindowIsOnscreen":1},
      {"kCGWindowNumber":3,"kCGWindowOwnerPID":10},
      {"kCGWindowNumber":4,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4}},
      {"kCGWindowOwnerPID":10,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4}},
      {"kCGWindowNumber":"5","kCGWindowOwnerPID":10,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4}},
      {"kCGWindowNumber":6,"kCGWindowOwnerPID":10,"kCGWindowBounds":{"X":1,"Y":2,"Width":3}},
      {"kCGWindowNumber":7,"kCGWindowOwnerPID":10,"kCGWindowBounds":[1,2,3,4]},
      {"kCGWindowNumber":4294967296,"kCGWindowOwnerPID":10,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4}},
      {"kCGWindowNumber":9,"kCGWindowOwnerPID":3e9,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4}},
      {"kCGWindowNumber":10,"kCGWindowOwnerPID":1,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4},"kCGWindowLayer":1e300},
      {"kCGWindowNumber":{"$number":"nan"},"kCGWindowOwnerPID":1,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4}},
      {"kCGWindowNumber":12,"kCGWindowOwnerPID":1,"kCGWindowBounds":{"X":{"$number":"inf"},"Y":2,"Width":3,"Height":4}},
      {"kCGWindowNumber":13,"kCGWindowOwnerPID":1,"kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4},"kCGWindowIsOnscreen":2}
    ]})"));
  auto windows = allWindows(h.desktop);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].id, 1u);
  EXPECT_EQ(windows[0].owner, "A");
  EXPECT_EQ(windows[0].title, "T");
  EXPECT_TRUE(windows[0].onScreen);
  EXPECT_EQ(windows[0].layer, 3);
  EXPECT_EQ(windows[1].id, 2u);  // cut toward zero
  EXPECT_EQ(windows[1].pid, 10);
  // Owner and title are optional, so the number 7 in place of a name gives an empty text and keeps
  // the record.
  EXPECT_EQ(windows[1].owner, "");
  EXPECT_EQ(windows[1].title, "");
  EXPECT_TRUE(windows[1].onScreen);
  EXPECT_EQ(windows[1].layer, 0);
  EXPECT_EQ(windows[2].id, 13u);
  // For the on-screen flag 1 counts as true but 2 does not; the record is kept and reads as off
  // screen.
  EXPECT_FALSE(windows[2].onScreen);
}

TEST(WindowInventory, AListThatIsNotAllDictionariesGivesNothing) {
  // The first list begins with a complete entry, yet the stray 5 after it voids the whole list.
  // This differs from a damaged dictionary, which costs just its own entry.
  for (const char* list : {R"([{"kCGWindowNumber":1,"kCGWindowOwnerPID":1,"kCGWindowBounds":{"X":0,"Y":0,"Width":1,"Height":1}}, 5])",
                           R"({"a":1})", "null"}) {
    Harness h(json{{"windowList", json::parse(list)}});
    EXPECT_TRUE(allWindows(h.desktop).empty()) << list;
  }
}

const char* kDesk = R"({
  "apps":[{"pid":10,"name":"Editor","windows":[{"id":"w1","window":1},{"id":"w0","window":0}]}],
  "windows":[{"id":1,"pid":10,"frame":[0,0,100,100],"title":"One"},
             {"id":2,"pid":10,"frame":[0,0,100,100],"onScreen":false},
             {"id":3,"pid":10,"frame":[0,0,100,100],"desktop":true}]})";

TEST(WindowInventory, OnScreenAndDesktopElements) {
  Harness h(json::parse(kDesk));
  // With false the off-screen window 2 is included, giving 1 and 2. Window 3 is missing in both
  // modes because it is a desktop element, and windowInfo does not find it either.
  EXPECT_EQ(allWindows(h.desktop, false).size(), 2u);
  auto on = allWindows(h.desktop, true);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].id, 1u);
  EXPECT_TRUE(windowInfo(h.desktop, 2));
  EXPECT_FALSE(windowInfo(h.desktop, 3));
}

TEST(WindowInventory, AxWindowFindsTheElementOrSaysWhy) {
  Harness h(json::parse(kDesk));
  auto [element, pid] = axWindow(h.desktop, 1);
  EXPECT_EQ(pid, 10);
  // Reading the window number back from the element shows that the right one of the application's
  // two elements was picked.
  EXPECT_EQ(windowID(h.desktop.accessibility(), element), 1u);
  auto expectNotFound = [&](platform::WindowNumber id, const std::string& message) {
    try {
      axWindow(h.desktop, id);
      // Without this line a call that throws nothing would pass unnoticed, since the checks are in
      // the catch block.
      ADD_FAILURE() << "no error for " << id;
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), "not_found");
      EXPECT_EQ(e.message(), message);
    }
  };
  expectNotFound(99, "no window 99");
  // Window 99 is not in the window list at all. Window 2 is listed, but neither of the Editor's
  // elements reports its number, so the message offers likely reasons.
  expectNotFound(2, "window 2 has no accessibility element (is it on another Space, or minimized?)");
  h.desktop.setTrusted(false);
  // Without Accessibility no element can be matched to window 1, so it gets the same message as
  // window 2 and not a permission error.
  expectNotFound(1, "window 1 has no accessibility element (is it on another Space, or minimized?)");
}

TEST(WindowInventory, RectContainsTakesMinimumEdgesOnly) {
  // The rectangle covers x from 10 up to but not including 40, and y from 20 up to but not
  // including 60. The two refused points lie on those far edges, so two windows side by side do
  // not both claim the shared edge.
  platform::Rect r{10, 20, 30, 40};
  EXPECT_TRUE(rectContains(r, 10, 20));
  EXPECT_FALSE(rectContains(r, 40, 30));
  EXPECT_FALSE(rectContains(r, 20, 60));
  // Starting at (40,60) with negative sizes describes the same area as r, so its minimum corner is
  // again (10,20) and is inside.
  EXPECT_TRUE(rectContains({40, 60, -30, -40}, 10, 20));
}

}  // namespace
}  // namespace deskhand::testing
