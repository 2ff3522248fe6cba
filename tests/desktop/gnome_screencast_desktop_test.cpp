// GNOME's monitor pictures through Mutter's screencast, in a headless GNOME
// Shell (scripts/gnome-up brings one up; run these in its
// environment with DESKHAND_TEST_GNOME set).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "desktop_support.h"
#include "platform/atspi/dbus.h"
#include "platform/gnome/gnome_screencast.h"

namespace deskhand::testing {
namespace {

#define REQUIRE_GNOME_SESSION()                                                          \
  do {                                                                                  \
    if (std::getenv("DESKHAND_TEST_GNOME") == nullptr)                                  \
      GTEST_SKIP() << "needs a GNOME Shell session (scripts/gnome-up)";     \
  } while (0)

// The headless Shell's one virtual monitor.
const wayland::Output kMonitor{0, "Meta-0", {0, 0, 1920, 1080}, 1};

std::array<int, 3> pixelAt(const platform::Image& image, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = image.pixels.get() + y * image.bytesPerRow + x * 4;
  return {p[2], p[1], p[0]};
}

// The middle of a picture of the whole monitor is of that colour (sampled
// on a grid): where the fullscreen window is, or its thumbnail while the
// Shell shows its overview (as it does after starting).
bool middleOf(const platform::Image& image, std::array<int, 3> colour) {
  for (std::int64_t y = image.height * 2 / 5; y < image.height * 3 / 5; y += image.height / 50)
    for (std::int64_t x = image.width * 2 / 5; x < image.width * 3 / 5; x += image.width / 50)
      if (!near(pixelAt(image, x, y), colour, 8)) return false;
  return true;
}

constexpr std::array<int, 3> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

class GnomeScreencastTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_GNOME_SESSION(); }
  // The fullscreen window of one colour, and the pictures once it shows red.
  void showRed(gnome::GnomeScreencast& capture) {
    fill_ = std::make_unique<Program>(
        std::vector<std::string>{"/usr/bin/python3", DESKHAND_PAGES "/colour_fill_gtk3.py"});
    // Its first start in the session's fresh home may build the font caches
    // first (on a fresh machine, many seconds).
    ASSERT_TRUE(eventually(
        [&] {
          auto shot = capture.copy(kMonitor, nullptr, false);
          return shot.value && middleOf(*shot.value, kRed);
        },
        60s))
        << "the red window never showed in the monitor's picture";
  }
  std::unique_ptr<Program> fill_;
};

TEST_F(GnomeScreencastTest, PicturesFollowTheScreenAndAreasAreCutFromTheMonitor) {
  gnome::GnomeScreencast capture(atspi::sessionBusAddress());
  auto first = capture.copy(kMonitor, nullptr, false);
  ASSERT_TRUE(first.value) << first.error.value_or("");
  EXPECT_EQ(first.value->width, 1920);
  EXPECT_EQ(first.value->height, 1080);
  EXPECT_GE(first.value->bytesPerRow, 1920 * 4);
  showRed(capture);

  // The stream kept open follows what is drawn: each change shows in a
  // picture soon after.
  for (auto colour : {kGreen, kBlue, kRed}) {
    ::kill(fill_->pid(), SIGUSR1);
    EXPECT_TRUE(eventually(
        [&] {
          auto shot = capture.copy(kMonitor, nullptr, false);
          return shot.value && middleOf(*shot.value, colour);
        },
        2s))
        << "never saw " << colour[0] << "," << colour[1] << "," << colour[2];
  }

  // An area (logical coordinates of the monitor) is that part of the
  // monitor's frame; one past the edge is cut to it; one wholly outside is refused.
  auto whole = capture.copy(kMonitor, nullptr, false);
  ASSERT_TRUE(whole.value);
  const platform::Rect area{100, 200, 300, 50};
  auto part = capture.copy(kMonitor, &area, false);
  ASSERT_TRUE(part.value) << part.error.value_or("");
  EXPECT_EQ(part.value->width, 300);
  EXPECT_EQ(part.value->height, 50);
  EXPECT_TRUE(near(pixelAt(*part.value, 0, 0), pixelAt(*whole.value, 100, 200), 0));
  const platform::Rect edge{1800, 1000, 300, 300};
  auto cut = capture.copy(kMonitor, &edge, false);
  ASSERT_TRUE(cut.value) << cut.error.value_or("");
  EXPECT_EQ(cut.value->width, 120);
  EXPECT_EQ(cut.value->height, 80);
  const platform::Rect outside{2000, 0, 10, 10};
  auto none = capture.copy(kMonitor, &outside, false);
  EXPECT_FALSE(none.value);

  // The pointer drawn in or not: a stream of the other kind, the same screen.
  auto withPointer = capture.copy(kMonitor, nullptr, true);
  ASSERT_TRUE(withPointer.value) << withPointer.error.value_or("");
  EXPECT_EQ(withPointer.value->width, 1920);
}

TEST_F(GnomeScreencastTest, AnIdleStreamClosesAndOpensAgainWhenAsked) {
  gnome::GnomeScreencast capture(atspi::sessionBusAddress(), 300ms);
  ASSERT_TRUE(capture.copy(kMonitor, nullptr, false).value);
  EXPECT_TRUE(capture.streaming());
  // Pictures keep it open.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(capture.copy(kMonitor, nullptr, false).value);
  }
  EXPECT_TRUE(capture.streaming());
  EXPECT_TRUE(eventually([&] { return !capture.streaming(); }, 2s)) << "the idle stream stayed open";
  auto again = capture.copy(kMonitor, nullptr, false);
  ASSERT_TRUE(again.value) << again.error.value_or("");
  EXPECT_EQ(again.value->width, 1920);
}

TEST_F(GnomeScreencastTest, WhatCannotBeRecordedFailsSoonWithAReason) {
  using Clock = std::chrono::steady_clock;
  {
    // A monitor Mutter does not have.
    gnome::GnomeScreencast capture(atspi::sessionBusAddress());
    const wayland::Output missing{1, "NOPE-9", {0, 0, 1920, 1080}, 1};
    const auto begun = Clock::now();
    auto shot = capture.copy(missing, nullptr, false);
    EXPECT_FALSE(shot.value);
    EXPECT_NE(shot.error.value_or("").find("NOPE-9"), std::string::npos) << shot.error.value_or("");
    EXPECT_LT(Clock::now() - begun, 4s);
    EXPECT_FALSE(capture.streaming());
    // The same capture records a monitor that is there.
    EXPECT_TRUE(capture.copy(kMonitor, nullptr, false).value);
    // An output without a name (as GNOME Shell 43 announces them) is the
    // monitor at its place, when there is one there.
    const wayland::Output unnamed{2, "", {0, 0, 1920, 1080}, 1};
    auto found = capture.copy(unnamed, nullptr, false);
    ASSERT_TRUE(found.value) << found.error.value_or("");
    EXPECT_EQ(found.value->width, 1920);
    const wayland::Output nowhere{3, "", {5000, 0, 1920, 1080}, 1};
    auto lost = capture.copy(nowhere, nullptr, false);
    EXPECT_FALSE(lost.value);
    EXPECT_NE(lost.error.value_or("").find("no monitor"), std::string::npos) << lost.error.value_or("");
  }
  for (const char* address : {"", "unix:path=/nonexistent/bus"}) {
    gnome::GnomeScreencast capture(address);
    auto shot = capture.copy(kMonitor, nullptr, false);
    EXPECT_FALSE(shot.value);
    EXPECT_NE(shot.error.value_or("").find("session bus"), std::string::npos) << shot.error.value_or("");
  }
}

// PipeWire's library logs to stderr as its environment asks (PIPEWIRE_DEBUG),
// from its start on; this helper writes nothing there. In a process of its
// own, so that the library starts in it with that environment.
TEST_F(GnomeScreencastTest, PipewireWritesNothingToStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("PIPEWIRE_DEBUG", "5", 1);
        char path[] = "/tmp/dh-stderr-XXXXXX";
        const int file = ::mkstemp(path);
        ::unlink(path);
        ::dup2(file, 2);
        bool pictures = true;
        {
          gnome::GnomeScreencast capture(atspi::sessionBusAddress());
          pictures = capture.copy(kMonitor, nullptr, false).value.has_value();
          // A PipeWire that is not there fails the next stream.
          ::setenv("PIPEWIRE_REMOTE", "dh-no-such-remote", 1);
          pictures = pictures && !capture.copy(kMonitor, nullptr, true).value;
        }
        struct stat written {};
        ::fstat(file, &written);
        ::_exit(!pictures ? 2 : written.st_size == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace deskhand::testing
