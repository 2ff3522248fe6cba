#pragma once
// The desktop's application entries (.desktop files) through GIO: which entry
// a window's program is, its name, and launching by name, path or id.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace.h"
#include "platform/freedesktop/entry_names.h"
#include "platform/freedesktop/top_levels.h"

namespace deskhand::freedesktop {

class DesktopEntries {
 public:
  struct Match {
    std::string id;    // the desktop-file id without ".desktop"
    std::string name;  // the entry's localized name
  };

  // The entry of the program that owns the window, if one matches: by the
  // toolkit's application id, by StartupWMClass, by WM_CLASS against the
  // entry's id, then by executable.
  std::optional<Match> entryFor(const TopLevel& window, std::string_view executable);

  // "-a": an application's name as a person types it (`entryNamed`), an
  // entry's id, a .desktop file or an executable's path; "-b": an entry's id,
  // else a name as for "-a". Text with a '/' is a path whatever dots it has.
  // Exit status 0 when launched, 1 when nothing matches, 2 when the launch
  // failed.
  platform::LaunchOutcome launch(std::string_view option, std::string_view target);

 private:
  struct Entry {
    std::string id, name, startupClass, executable, path;
  };
  void refresh();  // under mutex_
  const Entry* byId(std::string_view id) const;

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<EntryNames> names_;  // what each of entries_ is called, in the same order
  std::chrono::steady_clock::time_point loadedAt_{};
};

}  // namespace deskhand::freedesktop
