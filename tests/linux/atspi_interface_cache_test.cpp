// What an application's objects implement, kept between readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/atspi/atspi_interface_cache.h"

namespace deskhand::atspi {
namespace {

using Interfaces = std::vector<std::string>;

TEST(AtspiInterfaceCache, KeepsWhatEachObjectImplementsUnlessItIsUnknown) {
  InterfaceCache cache;
  EXPECT_FALSE(cache.find("/org/a11y/atspi/accessible/1"));
  const Interfaces button = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Action", "org.a11y.atspi.Component",
                             "org.a11y.atspi.Collection"};
  const Interfaces label = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Text",
                            "org.a11y.atspi.Hypertext"};
  cache.keep("/org/a11y/atspi/accessible/1", button);
  cache.keep("/org/a11y/atspi/accessible/2", label);
  cache.keep("/org/a11y/atspi/accessible/3", {});
  // An interface AT-SPI does not define may not be told again as it was:
  // such an object is asked every time.
  cache.keep("/org/a11y/atspi/accessible/4", {"org.a11y.atspi.Accessible", "org.example.Private"});
  auto sorted = [](Interfaces v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  ASSERT_TRUE(cache.find("/org/a11y/atspi/accessible/1"));
  EXPECT_EQ(sorted(*cache.find("/org/a11y/atspi/accessible/1")), sorted(button));
  ASSERT_TRUE(cache.find("/org/a11y/atspi/accessible/2"));
  EXPECT_EQ(sorted(*cache.find("/org/a11y/atspi/accessible/2")), sorted(label));
  ASSERT_TRUE(cache.find("/org/a11y/atspi/accessible/3"));
  EXPECT_TRUE(cache.find("/org/a11y/atspi/accessible/3")->empty());
  EXPECT_FALSE(cache.find("/org/a11y/atspi/accessible/4"));
  // What is kept again for a path replaces what was.
  cache.keep("/org/a11y/atspi/accessible/1", label);
  EXPECT_EQ(sorted(*cache.find("/org/a11y/atspi/accessible/1")), sorted(label));
}

TEST(AtspiInterfaceCache, HoldsNoMoreThanItsCapacity) {
  InterfaceCache cache;
  const Interfaces some = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Value"};
  for (std::size_t n = 0; n < InterfaceCache::kCapacity; ++n) cache.keep("/o/" + std::to_string(n), some);
  EXPECT_TRUE(cache.find("/o/0"));
  EXPECT_TRUE(cache.find("/o/" + std::to_string(InterfaceCache::kCapacity - 1)));
  // One more lets go of what was kept: it is asked again when read.
  cache.keep("/o/new", some);
  EXPECT_TRUE(cache.find("/o/new"));
  EXPECT_FALSE(cache.find("/o/0"));
  EXPECT_FALSE(cache.find("/o/" + std::to_string(InterfaceCache::kCapacity - 1)));
}

}  // namespace
}  // namespace deskhand::atspi
