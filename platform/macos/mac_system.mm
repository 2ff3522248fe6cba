#include "platform/macos/mac_system.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <unistd.h>

#include <algorithm>

namespace deskhand::macos {

namespace {

class MacApplication final : public platform::ApplicationObject {
 public:
  explicit MacApplication(NSApplication* application) : application_(application) {}
  NSApplication* application() const { return application_; }

 private:
  NSApplication* application_;
};

// The main thread runs the main run loop, which also serves the main
// dispatch queue: work for the main thread goes there.
class MacMainLoop final : public platform::MainLoop {
 public:
  void submit(std::function<void()> work) override {
    dispatch_async(dispatch_get_main_queue(), ^{
      work();
    });
  }

  // A run loop with nothing to wait for returns at once, and the main
  // queue's work does not count: a port nobody sends to keeps it waiting
  // for the life of the process.
  void run() override {
    NSRunLoop* loop = NSRunLoop.mainRunLoop;
    [loop addPort:[NSMachPort port] forMode:NSDefaultRunLoopMode];
    [loop run];
  }
};

class MacSystem final : public platform::System {
 public:
  platform::Pid currentPid() override { return getpid(); }
  platform::Pid parentPid() override { return getppid(); }

  void sleepMicros(std::uint64_t micros) override {
    // usleep need not take a second or more at once.
    constexpr std::uint64_t kLongest = 999'999;
    while (micros > 0) {
      const std::uint64_t step = std::min(micros, kLongest);
      (void)usleep(static_cast<useconds_t>(step));
      micros -= step;
    }
  }

  platform::Application sharedApplication() override {
    return std::make_shared<MacApplication>(NSApplication.sharedApplication);
  }

  void setActivationPolicy(const platform::Application& application, std::int64_t policy) override {
    auto* mine = dynamic_cast<MacApplication*>(application.get());
    if (mine == nullptr) return;
    (void)[mine->application() setActivationPolicy:static_cast<NSApplicationActivationPolicy>(policy)];
  }

  // The window server is there for every process of a login.
  std::optional<std::string> desktopUnavailable() override { return std::nullopt; }

  std::string platformName() override { return "darwin"; }
  std::optional<std::string> sessionName() override { return std::nullopt; }
  std::optional<std::string> unsupported(platform::Capability) override { return std::nullopt; }

  platform::MainLoop* mainLoop() override { return &mainLoop_; }

 private:
  MacMainLoop mainLoop_;
};

}  // namespace

std::unique_ptr<platform::System> makeMacSystem() { return std::make_unique<MacSystem>(); }

}  // namespace deskhand::macos
