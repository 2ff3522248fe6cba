// How the Linux backend judges an application that let a call time out.
#include <gtest/gtest.h>

#include "platform/atspi/dbus.h"

namespace deskhand::atspi {
namespace {

// The requests under way when an application hung fail at once from then
// on; one begun afterwards asks again, so an application that was only
// stopped answers the next request as soon as it runs; an answer ends it all.
TEST(Responsiveness, OnlyRequestsUnderWayWhenItHungFailAtOnce) {
  Responsiveness app;
  const auto underWay = Responsiveness::Clock::now();
  EXPECT_FALSE(app.hungSince(underWay));
  EXPECT_FALSE(app.suspect());
  app.markHung();
  const auto next = Responsiveness::Clock::now();
  EXPECT_TRUE(app.hungSince(underWay));
  EXPECT_FALSE(app.hungSince(next)) << "a request begun after the time-out must ask again";
  EXPECT_TRUE(app.suspect()) << "and asks briefly";
  app.markAnswered();
  EXPECT_FALSE(app.hungSince(underWay));
  EXPECT_FALSE(app.suspect());
}

}  // namespace
}  // namespace deskhand::atspi
