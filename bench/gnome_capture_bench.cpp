// GNOME's monitor pictures through Mutter's screencast, as a screenshot
// makes them: the whole 1920x1080 monitor to a 1280-wide JPEG, the first
// (the stream opened for it) and the steady state; a window's area of it;
// how soon a change drawn shows. (The Shell's own screenshot call, which
// writes a PNG, is refused to any program but its own tools.)
// Run in a headless GNOME Shell's environment (tests/desktop/gnome-shell-up
// DIR, then `. DIR/env`): bench/gnome_capture_bench [PYTHON-PAGES-DIR].
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.h"
#include "proc_status.h"
#include "imaging/image_ops.h"
#include "platform/atspi/dbus.h"
#include "platform/gnome/gnome_screencast.h"

using Clock = std::chrono::steady_clock;
using namespace deskhand;
using namespace std::chrono_literals;

namespace {

const wayland::Output kMonitor{0, "Meta-0", {0, 0, 1920, 1080}, 1};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double p90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() * 9 / 10];
}

// One screenshot as the helper makes it: the picture, scaled, encoded.
std::size_t screenshot(gnome::GnomeScreencast& capture, const platform::Rect* region, std::int64_t width) {
  auto picture = capture.copy(kMonitor, region, false);
  if (!picture.value) throw std::runtime_error("no picture: " + picture.error.value_or(""));
  const platform::Image& image = *picture.value;
  const std::int64_t height = std::max<std::int64_t>(1, image.height * width / image.width);
  auto small = width == image.width ? picture.value : resized(image, width, height);
  auto jpeg = small ? jpegData(*small) : std::nullopt;
  if (!jpeg) throw std::runtime_error("could not encode");
  return jpeg->size();
}

template <typename F>
std::vector<double> times(int n, F&& f) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    f();
    out.push_back(millis(Clock::now() - start));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pages = argc > 1 ? argv[1] : DESKHAND_PAGES;
  {
    // Cold: a capture made for it, the stream opened by the first picture.
    gnome::GnomeScreencast capture(atspi::sessionBusAddress());
    auto first = times(1, [&] { screenshot(capture, nullptr, 1280); });
    std::printf("first screenshot (stream opened), 1920x1080 -> 1280 JPEG: %.1f ms\n", first[0]);
  }
  std::vector<double> firsts;
  for (int i = 0; i < 5; ++i) {
    gnome::GnomeScreencast capture(atspi::sessionBusAddress());
    firsts.push_back(times(1, [&] { screenshot(capture, nullptr, 1280); })[0]);
  }
  std::printf("first screenshot, 5 more fresh captures: median %.1f ms (max %.1f)\n", median(firsts),
              *std::max_element(firsts.begin(), firsts.end()));

  gnome::GnomeScreencast capture(atspi::sessionBusAddress());
  screenshot(capture, nullptr, 1280);
  auto steady = times(50, [&] { screenshot(capture, nullptr, 1280); });
  std::printf("steady screenshot 1920x1080 -> 1280 JPEG: median %.2f ms (p90 %.2f)\n", median(steady), p90(steady));
  auto raw = times(50, [&] {
    if (!capture.copy(kMonitor, nullptr, false).value) throw std::runtime_error("no picture");
  });
  std::printf("  of which the frame's copy alone: median %.2f ms (p90 %.2f)\n", median(raw), p90(raw));
  const int self = static_cast<int>(::getpid());
  std::printf("resident while streaming: %.1f MiB (of it shared with the compositor: %.1f MiB)\n",
              bench::statusField(self, "VmRSS:") / 1024.0, bench::statusField(self, "RssShmem:") / 1024.0);
  const platform::Rect window{560, 240, 800, 600};
  auto area = times(50, [&] { screenshot(capture, &window, 800); });
  std::printf("steady screenshot of an 800x600 window's area -> 800 JPEG: median %.2f ms (p90 %.2f)\n", median(area),
              p90(area));

  // How soon a change drawn shows: a fullscreen window of one colour turns
  // to the next, pictures asked for until the middle shows it.
  {
    deskhand::testing::Program fill({"/usr/bin/python3", pages + "/colour_fill_gtk3.py"});
    auto middle = [&] {
      auto picture = capture.copy(kMonitor, nullptr, false);
      if (!picture.value) throw std::runtime_error("no picture");
      const std::uint8_t* p = picture.value->pixels.get() + 540 * picture.value->bytesPerRow + 960 * 4;
      return std::array<int, 3>{p[2], p[1], p[0]};
    };
    const std::array<std::array<int, 3>, 3> colours{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    if (!deskhand::testing::eventually([&] { return deskhand::testing::near(middle(), colours[0], 8); }))
      throw std::runtime_error("the coloured window did not show");
    std::vector<double> lags;
    for (int i = 1; i <= 30; ++i) {
      const auto want = colours[i % 3];
      auto start = Clock::now();
      ::kill(fill.pid(), SIGUSR1);
      while (!deskhand::testing::near(middle(), want, 8)) {
        if (Clock::now() - start > 2s) throw std::runtime_error("the change never showed");
      }
      lags.push_back(millis(Clock::now() - start));
      std::this_thread::sleep_for(50ms);
    }
    std::printf("a change drawn (signal to a GTK window) to a picture showing it: median %.1f ms (p90 %.1f)\n",
                median(lags), p90(lags));
  }

  std::this_thread::sleep_for(gnome::GnomeScreencast::kIdle + 1s);
  std::printf("resident once the stream closed (idle): %.1f MiB (shared: %.1f MiB)\n",
              bench::statusField(self, "VmRSS:") / 1024.0, bench::statusField(self, "RssShmem:") / 1024.0);
  return 0;
}
