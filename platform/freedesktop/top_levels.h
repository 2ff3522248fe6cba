#pragma once
// The desktop's top-level windows as its window manager or compositor sees
// them, front to back, with everything the window list, the workspace and
// the accessibility side read; and what may be asked of them. X11 and each
// Wayland compositor family give them in their own way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/change_watch.h"
#include "platform/types.h"

namespace deskhand::freedesktop {

struct TopLevel {
  enum class Kind : std::uint8_t { Normal, Dialog, Utility, Dock, Desktop, Menu, Tooltip, Notification, Other };

  std::uint32_t id = 0;   // the window's id in the protocol
  platform::Pid pid = 0;  // 0 when nothing tells
  platform::Rect client;  // the window itself, in global coordinates
  platform::Rect frame;   // grown by the window manager's decorations
  std::string title;
  std::string instance, windowClass;  // X11's WM_CLASS; a Wayland window's app id as its class
  std::string toolkitAppId;           // the toolkit's application id (GTK's), where given
  Kind kind = Kind::Normal;
  bool managed = false;  // listed by the window manager (or a plain top-level without one)
  bool viewable = false;
  bool hidden = false;  // minimized or otherwise withdrawn from view
  bool above = false;
  // A Wayland client's own surface: its toolkit knows positions only
  // within it, so its accessible objects are placed relative to the window.
  bool placesWithinWindow = false;

  bool onScreen() const { return viewable && !hidden; }
  // What the window list calls a window's layer: 0 for ordinary windows,
  // higher for what floats above them.
  int layer() const;
};

// The windows and the active one, as read at one moment.
struct DesktopState {
  std::vector<TopLevel> windows;  // front to back
  std::uint32_t active = 0;
  const TopLevel* find(std::uint32_t id) const;
};

class TopLevels {
 public:
  virtual ~TopLevels() = default;
  // Whether the window server can still be reached.
  virtual bool alive() = 0;
  // Read at most once in a short while: one request asks about the same
  // windows many times over.
  virtual std::shared_ptr<const DesktopState> current() = 0;
  // Whatever this process changed itself is read afresh next time.
  virtual void invalidate() = 0;
  // Asks for the window to be activated (restored when minimized).
  virtual void activate(std::uint32_t id) = 0;
  // Asks for the window to be minimized; false where the session has no way.
  virtual bool minimize(std::uint32_t id) = 0;
  // Asks for the window's frame (decorations included) to be placed at
  // `origin` and/or given `size`; false where the session has no way.
  virtual bool moveResize(std::uint32_t, std::optional<platform::Point>, std::optional<platform::Size>) {
    return false;
  }
  // Asks the window to close, as its close button would (the application
  // may ask the person first); false where the session has no way.
  virtual bool close(std::uint32_t) { return false; }
  // Notice of the windows' changes; null where the window server tells none.
  virtual std::unique_ptr<platform::ChangeWatch> watch() { return nullptr; }
};

}  // namespace deskhand::freedesktop
