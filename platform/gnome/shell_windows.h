#pragma once
// GNOME Shell's windows as its extension lists them: every Meta window with
// its title, class, process, frame and buffer rectangles, state and place in
// the stacking, the focused one named. Window ids are Mutter's stable
// sequence numbers: unique in the session, never reused.
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/freedesktop/top_levels.h"
#include "platform/gnome/shell_extension.h"

namespace deskhand::gnome {

class ShellWindows final : public freedesktop::TopLevels {
 public:
  explicit ShellWindows(ShellExtension& extension) : extension_(extension) {}

  // Whether the Shell (its extension) can be asked.
  bool alive() override;
  std::shared_ptr<const freedesktop::DesktopState> current() override;
  void invalidate() override;
  void activate(std::uint32_t id) override;
  bool minimize(std::uint32_t id) override;
  bool moveResize(std::uint32_t id, std::optional<platform::Point> origin,
                  std::optional<platform::Size> size) override;
  bool close(std::uint32_t id) override;

 private:
  bool act(const char* member, std::uint32_t id);

  ShellExtension& extension_;
  std::mutex mutex_;
  std::shared_ptr<const freedesktop::DesktopState> state_;
  std::chrono::steady_clock::time_point readAt_{};
};

// What one Windows reply says (null when it cannot be read).
std::shared_ptr<const freedesktop::DesktopState> desktopOfReply(sd_bus_message* reply);

}  // namespace deskhand::gnome
