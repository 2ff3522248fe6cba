#include <gtest/gtest.h>

#include <limits>
#include <map>

#include <openssl/evp.h>
#include <turbojpeg.h>

#include "capture/screenshot.h"
#include "capture_sink.h"
#include "harness.h"
#include "imaging/image_ops.h"
#include "imaging/label_places.h"
#include "imaging/marks.h"
#include "imaging/resize_on_arrival.h"
#include "server/server.h"

namespace deskhand::testing {
namespace {

const char* kDesk = R"({
  "pid": 500, "parentPid": 400,
  "apps":[{"pid":10,"name":"Editor"},{"pid":400,"name":"Host"}],
  "displays":[{"id":1,"frame":[0,0,1440,900],"scale":2,"name":"Built-in","main":true},
              {"id":2,"frame":[1440,0,1920,1080],"scale":1,"name":"External"}],
  "windows":[{"id":9,"pid":400,"frame":[600,100,200,200],"color":100},
             {"id":5,"pid":10,"frame":[100,100,400,300],"color":200},
             {"id":6,"pid":10,"frame":[0,0,100,100],"capturable":false}]})";

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;
  // Colour at a pixel: {r, g, b}.
  std::array<int, 3> at(int x, int y) const {
    const std::uint8_t* p = &bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[2], p[1], p[0]};
  }
};

Decoded decode(const json& shot) {
  std::string b64 = shot["data"];
  std::vector<std::uint8_t> jpeg(b64.size());
  int n = EVP_DecodeBlock(jpeg.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  EXPECT_GT(n, 0);
  jpeg.resize(static_cast<std::size_t>(n));
  Decoded d;
  tjhandle h = tjInitDecompress();
  int sub, cs;
  EXPECT_EQ(tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &sub, &cs), 0);
  d.bgrx.resize(static_cast<std::size_t>(d.width) * d.height * 4);
  EXPECT_EQ(tjDecompress2(h, jpeg.data(), jpeg.size(), d.bgrx.data(), d.width, 0, d.height, TJPF_BGRX, 0), 0);
  tjDestroy(h);
  return d;
}

// Close enough after JPEG at quality 80.
void expectNear(std::array<int, 3> got, std::array<int, 3> want, const std::string& where) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 14) << where << " channel " << i;
}

TEST(Screenshot, SizesAndFramesOfTargets) {
  struct Case {
    json params;
    std::int64_t width, height;
    json frame;
  } cases[] = {
      {json::object(), 1280, 800, {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
      {{{"display", "2"}}, 1280, 720, {{"x", 1440}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
      {{{"display", "+2"}, {"maxWidth", 4000}}, 1920, 1080, {{"x", 1440}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
      {{{"maxWidth", 800.9}}, 800, 500, {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
      {{{"maxWidth", 0}}, 1, 1, {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
      {{{"maxWidth", -1e300}}, 1, 1, {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
      {{{"maxWidth", 1e300}}, 2880, 1800, {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
      {{{"window", "5"}}, 800, 600, {{"x", 100}, {"y", 100}, {"w", 400}, {"h", 300}}},
      {{{"window", 5}, {"display", "2"}}, 1280, 720, {{"x", 1440}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
      {{{"window", "abc"}}, 1280, 800, {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
      {{{"region", {{"x", 50}, {"y", 60}, {"w", 100}, {"h", 80}}}}, 200, 160,
       {{"x", 50}, {"y", 60}, {"w", 100}, {"h", 80}}},
      {{{"region", {{"x", 10.3}, {"y", 0}, {"w", 1}, {"h", 1}}}}, 3, 2, {{"x", 10}, {"y", 0}, {"w", 1.5}, {"h", 1}}},
      {{{"region", {{"x", -50}, {"y", 850}, {"w", 100}, {"h", 1e308}}}}, 100, 100,
       {{"x", 0}, {"y", 850}, {"w", 50}, {"h", 50}}},
      {{{"region", {{"x", 150}, {"y", 160}, {"w", -100}, {"h", -100}}}}, 200, 200,
       {{"x", 50}, {"y", 60}, {"w", 100}, {"h", 100}}},
      {{{"region", {{"x", 0}, {"y", 0}, {"w", 1000}, {"h", 10}}}, {"maxWidth", 1000}}, 1000, 10,
       {{"x", 0}, {"y", 0}, {"w", 1000}, {"h", 10}}},
      {{{"region", {{"x", 0}, {"y", 0}, {"w", 100}, {"h", 10}}}, {"maxWidth", 0}}, 200, 20,
       {{"x", 0}, {"y", 0}, {"w", 100}, {"h", 10}}},
      {{{"region", {{"x", 0}, {"y", 0}, {"w", 100}}}}, 1280, 800, {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}},
      {{{"window", "5"}, {"region", {{"x", 0}, {"y", 0}, {"w", 150}, {"h", 150}}}}, 100, 100,
       {{"x", 100}, {"y", 100}, {"w", 50}, {"h", 50}}},
  };
  for (const auto& c : cases) {
    Harness h(json::parse(kDesk));
    json shot = h.call("screenshot", c.params);
    EXPECT_EQ(shot["width"], c.width) << c.params.dump();
    EXPECT_EQ(shot["height"], c.height) << c.params.dump();
    EXPECT_EQ(shot["frame"], c.frame) << c.params.dump();
    Decoded d = decode(shot);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
  }
}

TEST(Screenshot, CapturesWithoutCursorOrAudioAndExcludesTheHost) {
  Harness h(json::parse(kDesk));
  json shot = h.call("screenshot");
  auto captures = h.desktop.effectsOf("capture");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0]["excluded"], json::array({400}));
  EXPECT_FALSE(captures[0]["showsCursor"].get<bool>());
  EXPECT_FALSE(captures[0]["capturesAudio"].get<bool>());
  auto shareable = h.desktop.effectsOf("shareableContent");
  ASSERT_EQ(shareable.size(), 1u);
  EXPECT_FALSE(shareable[0]["excludeDesktopWindows"].get<bool>());
  EXPECT_FALSE(shareable[0]["onScreenWindowsOnly"].get<bool>());

  Decoded d = decode(shot);
  const double k = 1280.0 / 1440.0;  // pixels per point
  auto px = [&](double x, double y) { return d.at(static_cast<int>(x * k), static_cast<int>(y * k)); };
  expectNear(px(300.5, 250.5), {300 % 256, 250, 200}, "inside the editor's window");
  expectNear(px(700.5, 200.5), {700 % 256, 200, 0}, "the host's window is left out");
  expectNear(px(1000.5, 600.5), {1000 % 256, 600 % 256, 0}, "the desktop");

  json own = h.call("screenshot", {{"window", "9"}});  // the host's own window, by id, shows it
  expectNear(decode(own).at(100, 100), {(600 + 50) % 256, 150, 100}, "the host's window captured alone");
}

TEST(Screenshot, ARegionShowsExactlyItsArea) {
  Harness h(json::parse(kDesk));
  json shot = h.call("screenshot", {{"region", {{"x", 120}, {"y", 130}, {"w", 60}, {"h", 40}}}});
  Decoded d = decode(shot);
  ASSERT_EQ(d.width, 120);
  expectNear(d.at(10, 10), {125, 135, 200}, "top-left corner area");
  expectNear(d.at(110, 70), {175, 165, 200}, "bottom-right corner area");
}

TEST(Screenshot, Errors) {
  struct Case {
    json fixtureChanges;
    json params;
    ErrorSeen want;
  } cases[] = {
      {{{"screenLocked", true}}, json::object(),
       {"secure_desktop", "The screen is locked; the user has to unlock it first.", {}}},
      {{{"screenCapture", false}}, json::object(), {"permission", "Screen Recording is not allowed for Vantrell", "screen"}},
      {{{"shareableContentError", "The user declined."}}, json::object(),
       {"permission", "Screen Recording is not allowed for Vantrell (The user declined.)", "screen"}},
      {json::object(), {{"window", "+99"}, {"display", "1"}},
       {"not_found", "no window +99 to capture (minimized, or on another Space)", {}}},
      {json::object(), {{"window", "6"}}, {"not_found", "no window 6 to capture (minimized, or on another Space)", {}}},
      {json::object(), {{"display", "+7"}}, {"not_found", "no display 7", {}}},
      {json::object(), {{"region", {{"x", 5000}, {"y", 0}, {"w", 10}, {"h", 10}}}},
       {"not_found", "the region is outside what is being captured", {}}},
      {json::object(), {{"region", {{"x", 1440}, {"y", 0}, {"w", 10}, {"h", 10}}}},
       {"not_found", "the region is outside what is being captured", {}}},
      {json::object(), {{"region", {{"x", 0}, {"y", 0}, {"w", 0.5}, {"h", 10}}}},
       {"not_found", "the region is outside what is being captured", {}}},
      {{{"captureGivesNothing", true}}, json::object(), {"", "", {}}},
  };
  for (const auto& c : cases) {
    json f = json::parse(kDesk);
    f.update(c.fixtureChanges);
    Harness h(f);
    if (c.want.code.empty()) {
      try {
        h.call("screenshot", c.params);
        ADD_FAILURE();
      } catch (const HelperError&) {
        ADD_FAILURE() << "a capture failure is the platform's, not a HelperError";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "the capture gave no picture");
      }
      continue;
    }
    EXPECT_EQ(h.error("screenshot", c.params), c.want) << c.params.dump();
  }
  // The display server ends while the capture is under way: a failure with
  // its reason, not a grant to ask the person for.
  for (const char* key : {"shareableContentError", "captureError"}) {
    json gone = json::parse(kDesk);
    gone[key] = "The display went away.";
    Harness h(gone);
    h.desktop.setUnavailable("lost the connection to the X display :0");
    try {
      screenshot(h.context, json::object());
      ADD_FAILURE() << key;
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), "failed") << key;
      EXPECT_EQ(e.message(), "lost the connection to the X display :0");
    }
  }
  json f = json::parse(kDesk);
  f["captureError"] = "The display went away.";
  Harness h(f);
  try {
    h.call("screenshot");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The display went away.");
  }
}

TEST(ImageOps, ScaledRoundsHeightAndRefusesWidthsBelowOne) {
  auto image = [](std::int64_t w, std::int64_t h) {
    platform::Image i;
    i.width = w;
    i.height = h;
    i.bytesPerRow = w * 4;
    auto buf = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(w * h * 4)]());
    i.pixels = std::shared_ptr<const std::uint8_t>(buf, buf.get());
    return i;
  };
  struct Case {
    std::int64_t w, h, to, wantH;
  } cases[] = {{2880, 1800, 1280, 800}, {1000, 333, 500, 167}, {3000, 1, 1280, 1}, {10, 10, 20, 20}};
  for (const auto& c : cases) {
    auto s = scaled(image(c.w, c.h), c.to);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, c.to);
    EXPECT_EQ(s->height, c.wantH);
  }
  EXPECT_FALSE(scaled(image(10, 10), 0));
  EXPECT_FALSE(scaled(image(10, 10), -5));
  EXPECT_FALSE(cropped(image(10, 10), {10, 0, 5, 5}));
  auto cut = cropped(image(10, 10), {-2, 8, 5, 5});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width, 3);
  EXPECT_EQ(cut->height, 2);
}

// A picture scaled while its rows arrive is `resized`'s, pixel for pixel,
// however the rows come, and reads no row before it is in: rows not yet in
// hold other bytes until they arrive, which would show in the result.
TEST(ImageOps, ResizingWhileRowsArriveGivesTheWholeResizesPixels) {
  struct Case {
    std::int64_t w, h, stride, toW, toH;
  } cases[] = {{1920, 1080, 1920 * 4, 1280, 720}, {1921, 1001, 1924 * 4, 1280, 667}, {1000, 600, 4000, 999, 599},
               {2880, 1800, 2880 * 4, 1280, 800},   // halved first: resized whole at the end
               {640, 480, 640 * 4, 800, 600},       // enlarged: whole at the end
               {300, 7, 1200, 250, 3}};
  std::uint32_t seed = 12345;
  for (const auto& c : cases) {
    const auto size = static_cast<std::size_t>(c.stride * c.h);
    auto truth = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]);
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245 + 12345;
      truth[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    platform::Image whole{c.w, c.h, c.stride, std::shared_ptr<const std::uint8_t>(truth, truth.get())};
    auto want = resized(whole, c.toW, c.toH);
    ASSERT_TRUE(want);
    for (std::size_t piece : {std::size_t{4096}, std::size_t{1} << 20, size / 3 + 7}) {
      auto pipe = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]);
      std::fill(pipe.get(), pipe.get() + size, 0xa5);
      ResizeOnArrival resize(c.w, c.h, c.stride, c.toW, c.toH);
      for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(piece, size - at);
        std::copy(truth.get() + at, truth.get() + at + n, pipe.get() + at);
        at += n;
        resize.arrived(pipe.get(), static_cast<std::int64_t>(at / static_cast<std::size_t>(c.stride)));
      }
      auto got = resize.finish({c.w, c.h, c.stride, std::shared_ptr<const std::uint8_t>(pipe, pipe.get())});
      ASSERT_TRUE(got) << c.w << "x" << c.h;
      ASSERT_EQ(got->width, c.toW);
      ASSERT_EQ(got->height, c.toH);
      ASSERT_EQ(got->bytesPerRow, want->bytesPerRow);
      EXPECT_TRUE(std::equal(got->pixels.get(), got->pixels.get() + c.toW * c.toH * 4, want->pixels.get()))
          << c.w << "x" << c.h << " -> " << c.toW << "x" << c.toH << " in pieces of " << piece;
    }
  }
}

TEST(ImageOps, Base64) {
  EXPECT_EQ(base64({}), "");
  EXPECT_EQ(base64({'f'}), "Zg==");
  EXPECT_EQ(base64({'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64({'f', 'o', 'o'}), "Zm9v");
  std::vector<std::uint8_t> big(100000, 0xAB);
  EXPECT_EQ(base64(big).find('\n'), std::string::npos);
}

TEST(MarkedScreenshot, OutlinesWhatTheSnapshotShowsWithItsRefs) {
  json f = json::parse(kDesk);
  f["apps"][0]["windows"] = json::parse(R"([{"id":"w","window":5,"AXRole":"AXWindow","AXTitle":"Doc","children":[
      {"id":"field","AXRole":"AXTextField","AXTitle":"Name","frame":[150,150,200,30]},
      {"id":"ok","AXRole":"AXButton","AXTitle":"OK","frame":[400,350,80,30],"actions":["AXPress"]},
      {"id":"away","AXRole":"AXButton","AXTitle":"Away","frame":[1000,800,20,20]},
      {"id":"flat","AXRole":"AXButton","AXTitle":"Flat","frame":[200,300,0,10]}]}])");
  Harness h(f);
  json plain = h.call("screenshot", {{"window", "5"}});
  json marked = h.call("markedScreenshot", {{"window", "5"}, {"maxWidth", 400}});
  json tree = h.call("snapshot", {{"window", "5"}});
  // Only what lies in the picture with an area is marked, under the ref
  // every other view gives the element; the window itself is not.
  std::map<std::string, std::string> refs;
  for (const auto& n : tree["nodes"]) refs[n.value("name", "")] = n["ref"];
  json want = json::array();
  want.push_back({{"ref", refs["Name"]}, {"role", "textfield"}, {"name", "Name"},
                  {"frame", {{"x", 150}, {"y", 150}, {"w", 200}, {"h", 30}}}});
  want.push_back({{"ref", refs["OK"]}, {"role", "button"}, {"name", "OK"},
                  {"frame", {{"x", 400}, {"y", 350}, {"w", 80}, {"h", 30}}}});
  EXPECT_EQ(marked["marks"], want);
  EXPECT_EQ(marked["frame"], plain["frame"]);
  EXPECT_EQ(marked["width"], 400);
  EXPECT_FALSE(marked["truncated"].get<bool>());

  // At 400 pixels for 400 points a pixel is a point: the OK button's left
  // edge is outlined and its middle left as it was.
  Decoded before = decode(plain), after = decode(marked);
  ASSERT_EQ(before.width, 800);  // the plain screenshot at its default scale
  auto plainAt = [&](int x, int y) { return before.at(x * 2, y * 2); };
  int changed = 0;
  for (int c = 0; c < 3; ++c) changed += std::abs(after.at(300, 265)[c] - plainAt(300, 265)[c]);
  EXPECT_GT(changed, 120) << "the outline on the OK button's left edge";
  expectNear(after.at(340, 265), plainAt(340, 265), "inside the OK button");
  expectNear(after.at(200, 150), plainAt(200, 150), "outside every mark");

  ErrorSeen bad = h.error("markedScreenshot", {{"window", "5"}, {"region", json::object()}});
  EXPECT_EQ(bad.message, "markedScreenshot has no parameter \"region\"");
  EXPECT_EQ(h.error("markedScreenshot", {{"window", "6"}}).code, "not_found");  // not capturable
}

TEST(ImageOps, MarksStayInsideThePictureWhateverTheirBoxes) {
  platform::Image grey;
  grey.width = 40;
  grey.height = 20;
  grey.bytesPerRow = 40 * 4 + 8;  // rows with padding, as captures may have
  auto buf = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(grey.bytesPerRow * 20)]);
  std::fill(buf.get(), buf.get() + grey.bytesPerRow * 20, std::uint8_t{128});
  grey.pixels = std::shared_ptr<const std::uint8_t>(buf, buf.get());
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 2;
  const std::vector<Mark> marks{{{35, 15, 100, 100}, "e123456"},  // its label moved in from the corner
                                {{-kHuge, -kHuge, kHuge, kHuge}, "e1"},
                                {{50, 50, 5, 5}, "e2"},           // wholly outside
                                {{5, 5, 0, 4}, "e3"},             // no area
                                {{2, 2, 10, 10}, ""}};
  auto out = withMarks(grey, marks);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 40);
  EXPECT_EQ(out->height, 20);
  // The source is untouched and the copy was drawn on near the bottom-right,
  // where the first mark's label went.
  EXPECT_EQ(buf[0], 128);
  int drawn = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) drawn += out->pixels.get()[y * out->bytesPerRow + x * 4] != 128;
  EXPECT_GT(drawn, 20);
  EXPECT_FALSE(withMarks(platform::Image{}, marks));
  platform::Image narrowRows = grey;
  narrowRows.bytesPerRow = 40 * 4 - 1;  // rows shorter than their pixels: never read past them
  EXPECT_FALSE(withMarks(narrowRows, marks));
}

TEST(ImageOps, LabelsOfElementsSharingACornerDoNotHideOneAnother) {
  platform::Image grey;
  grey.width = 120;
  grey.height = 80;
  grey.bytesPerRow = 120 * 4;
  auto buf = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[120 * 80 * 4]);
  std::fill(buf.get(), buf.get() + 120 * 80 * 4, std::uint8_t{128});
  grey.pixels = std::shared_ptr<const std::uint8_t>(buf, buf.get());
  // A group, an element filling it and one inside its corner: the first's
  // outline is drawn over by the second's, so red shows only where its label is.
  auto out = withMarks(grey, {{{10, 30, 80, 40}, "e1"}, {{10, 30, 80, 40}, "e2"}, {{10, 30, 40, 20}, "e3"}});
  ASSERT_TRUE(out);
  int red = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const std::uint8_t* p = out->pixels.get() + y * out->bytesPerRow + x * 4;
      red += p[2] > 200 && p[1] < 60 && p[0] < 60;
    }
  EXPECT_GT(red, 30) << "the first element's label is covered";
}

// Labels piled on one box, then the labels of a box beside it, whose
// corners share the pile's grid cell without touching the pile: each new
// label is compared with a bounded number of those placed (a cell's worth a
// corner), not with all of them (15 billion comparisons for these). Labels
// apart are still placed apart.
TEST(ImageOps, LabelsPiledOnOneBoxCostABoundedNumberOfComparisonsEach) {
  constexpr std::uint64_t kLabels = 100000;
  // A corner's place touches at most four cells.
  constexpr std::uint64_t kBound = kLabels * 6 * 4 * LabelPlaces::kPerCell;
  LabelPlaces piled(1920, 1080);
  for (std::uint64_t i = 0; i < kLabels / 2; ++i) piled.place({100, 100, 200, 50}, 30, 15);
  for (std::uint64_t i = 0; i < kLabels / 2; ++i) piled.place({66, 81, 10, 10}, 30, 15);
  EXPECT_LE(piled.comparisons(), kBound);
  LabelPlaces nested(1920, 1080);
  const LabelBox a = nested.place({100, 100, 200, 50}, 30, 15), b = nested.place({100, 100, 200, 50}, 30, 15);
  EXPECT_FALSE(a.overlaps(b)) << "a second label on the same box takes another corner";
  EXPECT_EQ(a.y, 85);
}

TEST(Displays, MainFirstAndUnnumberedScreensLeftOut) {
  Harness h(json::parse(R"({"displays":[
      {"id":3,"frame":[-100,0,100,100],"name":"Left"},
      {"id":1,"frame":[0,0,1512,982],"scale":2,"name":"Built-in","main":true},
      {"id":4,"frame":[0,0,1,1],"deviceDescription":{"Other":1}},
      {"id":5,"frame":[0,0,1,1],"deviceDescription":{"NSScreenNumber":"5"}},
      {"id":2,"frame":[1512,0,800,600],"name":"Right"}]})"));
  json want = json::parse(R"([
    {"id":"1","name":"Built-in","frame":{"x":0,"y":0,"w":1512,"h":982},"scale":2.0,"primary":true},
    {"id":"3","name":"Left","frame":{"x":-100,"y":0,"w":100,"h":100},"scale":1.0,"primary":false},
    {"id":"2","name":"Right","frame":{"x":1512,"y":0,"w":800,"h":600},"scale":1.0,"primary":false}])");
  EXPECT_EQ(h.call("displays"), want);
  Harness none(json::parse(R"({"displays":[{"id":3,"frame":[0,0,1,1]},{"id":2,"frame":[0,0,1,1]}],"mainDisplay":9})"));
  json list = none.call("displays");
  EXPECT_EQ(list[0]["id"], "3");
  EXPECT_FALSE(list[0]["primary"].get<bool>());
  EXPECT_EQ(Harness(json::parse(R"({"displays":[]})")).call("displays"), json::array());
}

TEST(Displays, AResultThatCannotBeEncodedIsAnsweredWithAnError) {
  Harness h(json::parse(R"({"displays":[{"id":1,"frame":[0,0,10,10],"scale":{"$number":"nan"}}]})"));
  CaptureSink sink;
  TaskPool pool(1, 2);
  Server server(h.context, sink, pool);
  server.answer("7", "displays", json::object());
  auto lines = sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0]),
            json::parse(R"({"id":7,"error":{"code":"failed","message":"the result could not be encoded"}})"));
}

TEST(IdleAndClipboard, Rules) {
  Harness h(json::parse(R"({"idleSeconds":1.2345,"pasteboard":{"otherTypes":["public.png"]}})"));
  EXPECT_EQ(h.call("idle"), json::parse(R"({"ms":1234})"));
  EXPECT_EQ(h.call("clipboardRead"), json::parse(R"({"text":""})"));
  EXPECT_EQ(h.call("clipboardWrite", {{"text", "héllo\n"}}), json::object());
  EXPECT_EQ(h.call("clipboardRead"), (json{{"text", "héllo\n"}}));
  for (json params : {json::object(), json{{"text", 5}}}) {
    h.desktop.clearEffects();
    h.call("clipboardWrite", params);
    EXPECT_EQ(h.call("clipboardRead"), json::parse(R"({"text":""})"));
    auto effects = h.desktop.effects();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0]["effect"], "clipboardClear") << "cleared before the parameter is used";
    EXPECT_EQ(effects[1]["text"], "");
  }
  // A clipboard that does not take the text: the write is no success.
  Harness refusing(json::parse(R"({"pasteboard":{"text":"before","refuses":true}})"));
  try {
    refusing.call("clipboardWrite", {{"text", "x"}});
    ADD_FAILURE() << "a write the clipboard refused answered";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "the clipboard did not take the text");
  }
  // An owner that did not hand its text over is no empty clipboard.
  Harness unread(json::parse(R"({"pasteboard":{"text":"x","readFails":"the clipboard's owner did not answer within 1 s"}})"));
  try {
    unread.call("clipboardRead");
    ADD_FAILURE() << "a read that failed answered";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "the clipboard's owner did not answer within 1 s");
  }
  for (auto [seconds, ms] : {std::pair<const char*, std::int64_t>{"nan", 0}, {"inf", INT64_MAX}}) {
    Harness odd(json{{"idleSeconds", {{"$number", seconds}}}});
    EXPECT_EQ(odd.call("idle")["ms"], ms);
  }
}

}  // namespace
}  // namespace deskhand::testing
