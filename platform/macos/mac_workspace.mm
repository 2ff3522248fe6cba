#include "platform/macos/mac_workspace.h"

#import <AppKit/AppKit.h>

#include "platform/macos/mac_values.h"

namespace deskhand::macos {

namespace {

std::optional<std::string> textOf(NSString* text) {
  if (text == nil) return std::nullopt;
  return textFromCF((__bridge CFStringRef)text);
}

platform::RunningApplication plain(NSRunningApplication* app) {
  platform::RunningApplication out;
  out.pid = app.processIdentifier;
  out.activationPolicy = static_cast<std::int64_t>(app.activationPolicy);
  out.bundleIdentifier = textOf(app.bundleIdentifier);
  NSURL* executable = app.executableURL;
  out.executablePath = executable != nil ? textOf(executable.path) : std::nullopt;
  out.localizedName = textOf(app.localizedName);
  return out;
}

class MacWorkspace final : public platform::Workspace {
 public:
  std::vector<platform::RunningApplication> runningApplications() override {
    std::vector<platform::RunningApplication> out;
    for (NSRunningApplication* app in NSWorkspace.sharedWorkspace.runningApplications) out.push_back(plain(app));
    return out;
  }

  std::optional<platform::RunningApplication> frontmostApplication() override {
    NSRunningApplication* app = NSWorkspace.sharedWorkspace.frontmostApplication;
    if (app == nil) return std::nullopt;
    return plain(app);
  }

  std::optional<platform::RunningApplication> runningApplication(platform::Pid pid) override {
    NSRunningApplication* app = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
    if (app == nil) return std::nullopt;
    return plain(app);
  }

  void activate(const platform::RunningApplication& app, std::uint32_t options) override {
    NSRunningApplication* running = [NSRunningApplication runningApplicationWithProcessIdentifier:app.pid];
    (void)[running activateWithOptions:options];
  }

  // "/usr/bin/open" with exactly two arguments, the option and the target:
  // no shell ever sees the target, so nothing in it is interpreted.
  platform::LaunchOutcome openApplication(std::string_view option, std::string_view target) override {
    NSString* optionText = nsString(option);
    NSString* targetText = nsString(target);
    if (optionText == nil || targetText == nil) return {"the application to open is not text", 0};
    NSTask* task = [[NSTask alloc] init];
    task.executableURL = [NSURL fileURLWithPath:@"/usr/bin/open"];
    task.arguments = @[ optionText, targetText ];
    task.standardOutput = NSFileHandle.fileHandleWithNullDevice;
    task.standardError = NSFileHandle.fileHandleWithNullDevice;
    NSError* error = nil;
    if (![task launchAndReturnError:&error])
      return {error != nil ? textFromCF((__bridge CFStringRef)error.localizedDescription) : "the launcher did not start",
              0};
    [task waitUntilExit];
    return {std::nullopt, task.terminationStatus};
  }

  std::string privacySettingsAddress() override { return "x-apple.systempreferences:com.apple.preference.security?"; }

  void openURL(const std::string& address) override {
    NSString* text = nsString(address);
    NSURL* url = text != nil ? [NSURL URLWithString:text] : nil;
    if (url != nil) (void)[NSWorkspace.sharedWorkspace openURL:url];
  }
};

}  // namespace

std::unique_ptr<platform::Workspace> makeMacWorkspace() { return std::make_unique<MacWorkspace>(); }

}  // namespace deskhand::macos
