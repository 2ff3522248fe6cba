#include "platform/macos/mac_screen_capture.h"

#include <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/answer_once.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/mac_values.h"

namespace deskhand::macos {

namespace {

constexpr const char* kUnanswered = "the screen capture service never answered";

std::string describe(NSError* error) {
  if (error == nil) return "no reason was given";
  return textFromCF((__bridge CFStringRef)error.localizedDescription);
}

platform::Rect rectOf(CGRect r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

// The captured picture in the seam's layout: B, G, R, X bytes, rows top to
// bottom. Drawing it into a bitmap context of that layout converts whatever
// the capture's own format is.
std::optional<platform::Image> bgrxCopy(CGImageRef captured) {
  const std::size_t width = CGImageGetWidth(captured);
  const std::size_t height = CGImageGetHeight(captured);
  // A screen is far below this; anything larger is not a picture to keep.
  constexpr std::size_t kLargestSide = 1 << 15;
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return std::nullopt;
  const std::size_t bytesPerRow = width * 4;
  std::shared_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bytesPerRow * height]());
  if (!pixels) return std::nullopt;
  auto space = CFRef<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
  if (!space) return std::nullopt;
  // Native 32-bit words of X, R, G, B: in memory (little-endian) B, G, R, X.
  const std::uint32_t layout = static_cast<std::uint32_t>(kCGImageAlphaNoneSkipFirst) | kCGBitmapByteOrder32Little;
  auto context = CFRef<CGContextRef>::adopt(
      CGBitmapContextCreate(pixels.get(), width, height, 8, bytesPerRow, space.get(), layout));
  if (!context) return std::nullopt;
  CGContextDrawImage(context.get(), CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)),
                     captured);
  platform::Image image;
  image.width = static_cast<std::int64_t>(width);
  image.height = static_cast<std::int64_t>(height);
  image.bytesPerRow = static_cast<std::int64_t>(bytesPerRow);
  image.pixels = std::shared_ptr<const std::uint8_t>(pixels, pixels.get());
  return image;
}

class MacScreenCapture final : public platform::ScreenCapture {
 public:
  bool preflightAccess() override { return CGPreflightScreenCaptureAccess(); }

  void requestAccess() override { (void)CGRequestScreenCaptureAccess(); }

  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(platform::Completion<platform::ShareableContent>)> done) override {
    auto answer = platform::answerOnce(std::move(done), kUnanswered);
    [SCShareableContent
        getShareableContentExcludingDesktopWindows:excludeDesktopWindows
                               onScreenWindowsOnly:onScreenWindowsOnly
                                 completionHandler:^(SCShareableContent* content, NSError* error) {
                                   if (content == nil) {
                                     answer({std::nullopt, describe(error)});
                                     return;
                                   }
                                   remember(content);
                                   answer({plain(content), std::nullopt});
                                 }];
  }

  double pointPixelScale(const platform::ContentFilter& filter) override {
    SCContentFilter* made = filterFor(filter);
    return made != nil ? static_cast<double>(made.pointPixelScale) : 1.0;
  }

  void captureImage(const platform::ContentFilter& filter, const platform::CaptureConfiguration& configuration,
                    std::function<void(platform::Completion<platform::Image>)> done) override {
    auto answer = platform::answerOnce(std::move(done), kUnanswered);
    SCContentFilter* made = filterFor(filter);
    if (made == nil || configuration.width < 1 || configuration.height < 1) {
      answer({std::nullopt, "the window or display to capture is gone"});
      return;
    }
    SCStreamConfiguration* config = [[SCStreamConfiguration alloc] init];
    config.width = static_cast<std::size_t>(configuration.width);
    config.height = static_cast<std::size_t>(configuration.height);
    config.showsCursor = configuration.showsCursor;
    config.capturesAudio = configuration.capturesAudio;
    [SCScreenshotManager captureImageWithFilter:made
                                  configuration:config
                              completionHandler:^(CGImageRef captured, NSError* error) {
                                if (captured == nullptr) {
                                  answer({std::nullopt, describe(error)});
                                  return;
                                }
                                auto image = bgrxCopy(captured);
                                if (!image) {
                                  answer({std::nullopt, "the captured image could not be read"});
                                  return;
                                }
                                answer({std::move(image), std::nullopt});
                              }];
  }

 private:
  void remember(SCShareableContent* content) {
    std::lock_guard lock(mutex_);
    content_ = content;
  }

  static platform::ShareableContent plain(SCShareableContent* content) {
    platform::ShareableContent out;
    for (SCWindow* window in content.windows) {
      SCRunningApplication* owner = window.owningApplication;
      out.windows.push_back({window.windowID, rectOf(window.frame), owner != nil ? owner.processID : 0});
    }
    for (SCDisplay* display in content.displays) out.displays.push_back({display.displayID, rectOf(display.frame)});
    for (SCRunningApplication* application in content.applications) out.applications.push_back({application.processID});
    return out;
  }

  // The platform's filter for the seam's, from the records of the content
  // last fetched (the core always fetches it first); nil when what it names
  // is not there.
  SCContentFilter* filterFor(const platform::ContentFilter& filter) {
    SCShareableContent* content = nil;
    {
      std::lock_guard lock(mutex_);
      content = content_;
    }
    if (content == nil) return nil;
    if (filter.kind == platform::ContentFilter::Kind::Window) {
      for (SCWindow* window in content.windows)
        if (window.windowID == filter.window.id) return [[SCContentFilter alloc] initWithDesktopIndependentWindow:window];
      return nil;
    }
    std::unordered_set<platform::Pid> excluded;
    for (const auto& application : filter.excludedApplications) excluded.insert(application.pid);
    NSMutableArray<SCRunningApplication*>* leftOut = [[NSMutableArray alloc] init];
    for (SCRunningApplication* application in content.applications)
      if (excluded.count(application.processID) != 0) [leftOut addObject:application];
    for (SCDisplay* display in content.displays)
      if (display.displayID == filter.display.id)
        return [[SCContentFilter alloc] initWithDisplay:display
                                  excludingApplications:leftOut
                                       exceptingWindows:[[NSMutableArray alloc] init]];
    return nil;
  }

  std::mutex mutex_;
  SCShareableContent* content_ = nil;
};

}  // namespace

std::unique_ptr<platform::ScreenCapture> makeMacScreenCapture() { return std::make_unique<MacScreenCapture>(); }

}  // namespace deskhand::macos
