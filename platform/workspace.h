#pragma once
// Running applications, activation, launching, and opening addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace deskhand::platform {

struct RunningApplication {
  Pid pid = 0;
  std::int64_t activationPolicy = 0;  // 0: a regular application
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> executablePath;
  std::optional<std::string> localizedName;
};

// What became of asking the platform's launcher to open an application.
struct LaunchOutcome {
  std::optional<std::string> launchError;  // the launcher could not be started: its description
  std::int32_t exitStatus = 0;             // otherwise the launcher's exit status
  // What was launched, when it was: the program's process id where the
  // launcher tells it, and the names its windows may be listed under (the
  // entry's name and id), which need not be the text the host typed.
  std::optional<Pid> pid;
  std::vector<std::string> names;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  virtual std::optional<RunningApplication> runningApplication(Pid pid) = 0;
  // Brings that application to the front; the answer is not used.
  virtual void activate(const RunningApplication& app, std::uint32_t options) = 0;
  // Runs the platform's launcher with one option ("-a": name or path of an
  // application; "-b": bundle identifier) and the target, never through a
  // shell, with its output discarded, and waits for it to exit.
  virtual LaunchOutcome openApplication(std::string_view option, std::string_view target) = 0;
  // Where the privacy section of the settings lives; an anchor is appended to it.
  virtual std::string privacySettingsAddress() = 0;
  // Opens an address (a settings section). Called on the main thread.
  virtual void openURL(const std::string& address) = 0;
};

}  // namespace deskhand::platform
