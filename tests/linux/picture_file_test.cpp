// The file KWin's screenshot service writes a picture into: another process
// writes through its own descriptor of the file, as KWin does, and the
// picture is taken only once that write has ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kwin/picture_file.h"

namespace deskhand::kwin {
namespace {

using namespace std::chrono_literals;

TEST(PictureFile, APictureIsTakenOnceTheWriterIsDoneAndNeverShrinks) {
  auto file = PictureFile::make();
  ASSERT_TRUE(file);
  std::vector<std::uint8_t> picture(3 << 20);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  for (int round = 0; round < 2; ++round) {  // the second over the first, as the file is kept
    if (round == 1) std::reverse(picture.begin(), picture.end());
    ASSERT_TRUE(file->rewind());
    // The writer's descriptor shares the offset, as one passed over D-Bus
    // does; it writes in pieces, a moment apart.
    const int writer = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    std::thread kwin([&] {
      for (std::size_t at = 0; at < picture.size(); at += 1 << 20) {
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(::write(writer, picture.data() + at, 1 << 20), 1 << 20);
      }
      ::close(writer);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool whole = file->waitFor(picture.size(), start + 3s);
    const auto waited = std::chrono::steady_clock::now() - start;
    kwin.join();
    ASSERT_TRUE(whole);
    EXPECT_GE(waited, 55ms);
    auto pixels = file->pixels(picture.size());
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), pixels.get())) << "round " << round;
    EXPECT_TRUE(file->held());
    EXPECT_NE(::ftruncate(file->fd(), 1), 0);  // what is mapped stays
  }

  // A writer that stops short: no picture, within the time given.
  auto other = PictureFile::make();
  ASSERT_TRUE(other);
  ASSERT_EQ(::write(other->fd(), picture.data(), 1000), 1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(other->waitFor(2000, start + 100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(other->held());
}

}  // namespace
}  // namespace deskhand::kwin
