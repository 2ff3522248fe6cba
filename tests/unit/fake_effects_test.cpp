#include <gtest/gtest.h>

#include <atomic>

#include "harness.h"

namespace deskhand::testing {
namespace {

// The simulator streams effects to its log and keeps none: a host author's
// long session must not grow its memory with every request.
TEST(FakeEffects, StreamedToTheListenerWithoutBeingKept) {
  Harness h(json::parse(R"({"apps":[{"pid":10,"name":"App"}],"windows":[{"id":5,"pid":10,"frame":[0,0,50,50]}]})"));
  h.desktop.clearEffects();
  h.desktop.keepEffects(false);
  std::atomic<int> heard{0};
  h.desktop.onEffect([&](const json&) { ++heard; });
  for (int i = 0; i < 1000; ++i) h.call("input", {{"window", "5"}, {"event", {{"type", "key"}, {"key", "a"}}}});
  EXPECT_GE(heard.load(), 3000) << "down, pause, up for every request";
  EXPECT_TRUE(h.desktop.effects().empty());
}

// The fake and the core read a window's on-screen flag alike: only 1 is true.
TEST(FakeWindowList, OnScreenOnlyWhenTheEntrySaysExactlyOne) {
  fake::FakeDesktop desktop(json::parse(R"({"windows":[
    {"id":1,"pid":10,"frame":[0,0,10,10]},
    {"id":2,"pid":10,"frame":[0,0,10,10],"entry":{"kCGWindowIsOnscreen":2}},
    {"id":3,"pid":10,"frame":[0,0,10,10],"entry":{"kCGWindowIsOnscreen":0.5}}]})"));
  auto list = desktop.windowServer().copyWindowList(platform::windowlist::kOnScreenOnly, 0);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->list.size(), 1u);
  EXPECT_EQ(list->list[0].find("kCGWindowNumber")->number, 1);
}

}  // namespace
}  // namespace deskhand::testing
