// The lock gate follows logind at once: a screen that locks stops foreground
// input and screenshots with the very next request, not up to a poll later.
#include <sys/stat.h>
#include <unistd.h>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

class DesktopLock : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_DESKTOP();
    char dir[] = "/tmp/deskhand-lock-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    address_ = "unix:path=" + dir_ + "/system_bus_socket";
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--address=" + address_});
    struct stat st {};
    ASSERT_TRUE(eventually([&] { return stat((dir_ + "/system_bus_socket").c_str(), &st) == 0; }));
    logind_.emplace(std::vector<std::string>{"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address_, DESKHAND_FAKE_LOGIND});
    ASSERT_TRUE(eventually([&] { return setLocked(false); }));
  }
  void TearDown() override {
    logind_.reset();
    bus_.reset();
    if (!dir_.empty()) run({"rm", "-rf", dir_});
  }

  // Through the stand-in's own method, as a locker tells logind.
  bool setLocked(bool locked) {
    std::string out = run({"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.login1",
                           "--object-path", "/org/freedesktop/login1/session/_31", "--method",
                           "org.freedesktop.login1.Session.SetLockedHint", locked ? "true" : "false"});
    return out.find("()") != std::string::npos;
  }

  std::string dir_, address_;
  std::optional<Program> bus_, logind_;
};

TEST_F(DesktopLock, ALockStopsTheNextRequest) {
  Helper helper({"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
  json region{{"region", {{"x", 0}, {"y", 0}, {"w", 16}, {"h", 16}}}};
  ASSERT_TRUE(helper.call("screenshot", region).contains("result"));
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(setLocked(true));
    // The signal has a few milliseconds to arrive; a poll once a second
    // would let most of these through.
    std::this_thread::sleep_for(150ms);
    json answer = helper.call("screenshot", region);
    EXPECT_EQ(answer["error"]["code"], "secure_desktop") << "round " << round << ": " << answer.dump();
    ASSERT_TRUE(setLocked(false));
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(helper.call("screenshot", region).contains("result")) << "round " << round;
  }
}

}  // namespace
}  // namespace deskhand::testing
