// Scaling and encoding a captured frame, side by side in one run with
// stb_image_resize (the alternative resampler) and ImageMagick's convert (what
// a user would otherwise run).
#include <benchmark/benchmark.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image_ops.h"

namespace {

using deskhand::platform::Image;

// A screen-like frame: flat areas, gradients, and dense one-pixel text-like strokes.
Image frame(std::int64_t w, std::int64_t h) {
  // Four bytes a pixel with no padding between rows: 2880x1800 takes 20,736,000 bytes. The loop
  // below writes each of them, so the array may start uninitialized.
  auto buf = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(w * h * 4)]);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t* p = buf.get() + (y * w + x) * 4;
      // Rows come in bands of 14, and one band in three carries strokes: rows 14 to 27, then 56 to
      // 69. Within a band 3 of any 11 neighbouring pixels are dark, and no two of them touch,
      // since 7 and 11 share no factor. Row 14 has its first dark pixel at x = 2: (14 + 42) % 11 =
      // 1.
      bool text = (y / 14) % 3 == 1 && ((x * 7 + y * 3) % 11 < 3);
      // The sum stays between 200 and 239, so it fits a byte. The two gradients below end at 254
      // at most, because y < h and x < w.
      p[0] = text ? 20 : static_cast<std::uint8_t>(200 + (x % 40));
      p[1] = text ? 20 : static_cast<std::uint8_t>((y * 255) / h);
      p[2] = text ? 20 : static_cast<std::uint8_t>((x * 255) / w);
      p[3] = 255;
    }
  }
  Image i;
  i.width = w;
  i.height = h;
  i.bytesPerRow = w * 4;
  // Shares ownership with buf while pointing at its first byte, so the array is freed as an array
  // once the last copy of the image is gone.
  i.pixels = std::shared_ptr<const std::uint8_t>(buf, buf.get());
  return i;
}

void scaleEncode(benchmark::State& state, std::int64_t w, std::int64_t h) {
  // Built before the loop, so the cost of drawing the frame stays out of the measured time.
  Image src = frame(w, h);
  for (auto _ : state) {
    auto small = deskhand::scaled(src, 1280);
    auto jpeg = deskhand::jpegData(*small);
    // Keeps the compiler from dropping work whose result nobody reads.
    benchmark::DoNotOptimize(deskhand::base64(*jpeg));
  }
}

void BM_ScaleEncode2880x1800(benchmark::State& state) { scaleEncode(state, 2880, 1800); }
void BM_ScaleEncode1920x1080(benchmark::State& state) { scaleEncode(state, 1920, 1080); }
BENCHMARK(BM_ScaleEncode2880x1800)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ScaleEncode1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ScaleOnlyLibyuvBox(benchmark::State& state) {
  Image src = frame(2880, 1800);
  for (auto _ : state) benchmark::DoNotOptimize(deskhand::scaled(src, 1280));
}
void BM_ScaleOnlyStbResize(benchmark::State& state) {
  Image src = frame(2880, 1800);
  // 1280 wide keeps the proportions at 800 high (1800 * 1280 / 2880). The buffer is reused, so
  // this case measures resampling without an allocation for the output.
  std::vector<std::uint8_t> out(1280 * 800 * 4);
  for (auto _ : state) {
    // A stride of 0 tells stb that the rows are packed without gaps, which holds for frame() and
    // for out.
    stbir_resize_uint8(src.pixels.get(), 2880, 1800, 0, out.data(), 1280, 800, 0, 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaleOnlyLibyuvBox)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ScaleOnlyStbResize)->Unit(benchmark::kMillisecond)->MinTime(1);

// PSNR of a 2880x1800 -> 1280x800 reduction against the exact area average
// computed in double precision.
double psnrAgainstAreaAverage(const std::uint8_t* got, const Image& src, int w, int h) {
  // Source pixels per result pixel: 2880 / 1280 and 1800 / 800 are both 2.25, so result pixels
  // straddle source pixels and the weights below matter.
  const double fx = static_cast<double>(src.width) / w, fy = static_cast<double>(src.height) / h;
  double se = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The fourth channel is 255 throughout the source, so counting it would only flatter the
      // result.
      for (int c = 0; c < 3; ++c) {
        double sum = 0, area = 0;
        double x0 = x * fx, x1 = (x + 1) * fx, y0 = y * fy, y1 = (y + 1) * fy;
        for (int sy = static_cast<int>(y0); sy < std::ceil(y1); ++sy) {
          double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
          for (int sx = static_cast<int>(x0); sx < std::ceil(x1); ++sx) {
            // The share of source column sx that the result pixel covers. For x = 1 the span is
            // 2.25 to 4.5, so columns 2, 3 and 4 weigh 0.75, 1 and 0.5.
            double wx = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
            // Indexes by width rather than bytesPerRow, so the source must have packed rows, as
            // frame() makes them; got must be packed too.
            sum += wx * wy * src.pixels.get()[(sy * src.width + sx) * 4 + c];
            area += wx * wy;
          }
        }
        double d = got[(y * w + x) * 4 + c] - sum / area;
        se += d * d;
      }
    }
  }
  // A mean squared error of 1 gives about 48.1 dB. Higher is better, and a perfect match divides
  // by zero and comes out as infinity.
  return 10 * std::log10(255.0 * 255.0 / (se / (w * h * 3.0)));
}

double millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// convert on the same raw frame: resize to 1280 wide, quality 80, plus base64
// (as a host would need it), median of runs.
double imageMagickMedianMs(const Image& src, const char* size) {
  std::string raw = "/tmp/deskhand-bench-frame.bgra";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the first child reads it.
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(src.pixels.get()), static_cast<std::streamsize>(src.width * src.height * 4));
  std::vector<double> times;
  for (int i = 0; i < 11; ++i) {
    // Started before the fork, so the time includes launching the shell and both programs, as a
    // host calling out to them would pay.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      execlp("sh", "sh", "-c",
             (std::string("convert -size ") + size + " -depth 8 bgra:" + raw +
              " -resize 1280x -quality 80 jpg:- | base64 -w0 > /dev/null")
                 .c_str(),
             nullptr);
      // Reached only when the shell could not be started. Unlike exit, _exit does not flush the
      // stdio buffers copied from the parent, which would print pending output twice.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A shell that did not end normally with status 0 makes the whole measurement -1 instead of a
    // median.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    times.push_back(millis(std::chrono::steady_clock::now() - start));
  }
  std::remove(raw.c_str());
  std::sort(times.begin(), times.end());
  // With 11 runs this is index 5, the middle one, so a slow first run does not shift the figure.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  Image src = frame(2880, 1800);
  auto box = deskhand::scaled(src, 1280);
  std::vector<std::uint8_t> stb(1280 * 800 * 4);
  // The same call and sizes as in the timed stb case, so the quality printed belongs to the speed
  // reported above.
  stbir_resize_uint8(src.pixels.get(), 2880, 1800, 0, stb.data(), 1280, 800, 0, 4);
  std::printf("quality against the exact area average: libyuv box %.1f dB, stb_image_resize %.1f dB\n",
              psnrAgainstAreaAverage(box->pixels.get(), src, 1280, 800),
              psnrAgainstAreaAverage(stb.data(), src, 1280, 800));

  for (auto [w, h, size] : {std::tuple{2880, 1800, "2880x1800"}, std::tuple{1920, 1080, "1920x1080"}}) {
    Image f = frame(w, h);
    std::vector<double> ours;
    // An odd count again: index 25 of the 51 sorted times is the exact median.
    for (int i = 0; i < 51; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto s = deskhand::scaled(f, 1280);
      auto j = deskhand::jpegData(*s);
      benchmark::DoNotOptimize(deskhand::base64(*j));
      ours.push_back(millis(std::chrono::steady_clock::now() - start));
    }
    std::sort(ours.begin(), ours.end());
    // Gets the same frame as the loop above; size has to spell out its width and height, because
    // raw pixels carry no header to read them from.
    double magick = imageMagickMedianMs(f, size);
    std::printf("%s -> 1280 JPEG q80 + base64: deskhand median %.2f ms, ImageMagick convert median %.1f ms, %.0fx\n",
                size, ours[ours.size() / 2], magick, magick / ours[ours.size() / 2]);
  }
  return 0;
}
