#pragma once
// Input delivered to one application without the pointer or the keyboard
// focus: what a click or typing would do, carried out through AT-SPI. A left
// click presses the object under the point (or, on editable text, makes it
// the place where text goes); text is inserted into the application's
// editable text; Return activates it, Backspace and Delete delete a
// character. Nothing else has a meaning here.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/atspi/atspi_effects.h"
#include "platform/atspi/atspi_nodes.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/events.h"

namespace deskhand::atspi {

class InputRoute {
 public:
  // `onSurface` tells which processes show Wayland surfaces, where their
  // objects are placed within the window and cannot be found under a point of
  // the screen (null: none do).
  InputRoute(Registry& registry, Watches& watches, std::function<bool(platform::Pid)> onSurface = nullptr)
      : registry_(registry), watches_(watches), onSurface_(std::move(onSurface)) {}

  // Whether the gesture that starts with this event can be carried out in
  // that process; asked before anything of it is delivered.
  bool accepts(platform::Pid pid, const platform::Event& first);
  // Carried out and confirmed: a press must be seen to change something,
  // inserted or deleted text must read back.
  platform::Posted deliver(platform::Pid pid, const platform::Event& event);

 private:
  struct Target {
    std::shared_ptr<Application> app;
    std::string path;
    Node node;
  };
  std::optional<Target> objectAt(platform::Pid pid, platform::Point at);
  std::optional<Target> textTarget(platform::Pid pid);
  std::optional<Target> findTextTarget(platform::Pid pid);
  platform::Posted press(const Target& target);
  platform::Posted insert(const Target& target, const std::u16string& text);
  platform::Posted deleteCharacter(const Target& target, bool before);

  Registry& registry_;
  Watches& watches_;
  std::function<bool(platform::Pid)> onSurface_;
  std::mutex mutex_;
  std::map<platform::Pid, std::string> clickedText_;  // editable text last clicked in the background, by process
  // What the last accepted click of each process will press, and where it was.
  std::map<platform::Pid, std::pair<Target, platform::Point>> accepted_;
  // The text chosen for a process's last keyboard event: the chunks of one
  // text go to the same place without searching the window each time.
  std::map<platform::Pid, std::pair<Target, std::chrono::steady_clock::time_point>> recentText_;
};

}  // namespace deskhand::atspi
