#pragma once
// Foreground input on GNOME: the virtual pointer and keyboard GNOME Shell's
// extension keeps, fed the pointer's motion, buttons, wheel notches and the
// keys of the Shell's own layout; and text committed through the Shell's
// input method into the text field that has its focus, whatever its
// characters (the keys of the layout cannot type every character). The
// layout is read from the seat's keyboard, on a connection kept for the
// process's life.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/events.h"
#include "platform/freedesktop/click_spacing.h"
#include "platform/freedesktop/device_events.h"
#include "platform/gnome/shell_extension.h"
#include "platform/wayland/xkb_keymap.h"

namespace deskhand::gnome {

class ShellInput final : public freedesktop::DeviceEvents {
 public:
  explicit ShellInput(ShellExtension& extension);
  ~ShellInput() override;
  ShellInput(const ShellInput&) = delete;
  ShellInput& operator=(const ShellInput&) = delete;

  void post(std::uint32_t tap, const platform::Event& event) override;
  std::optional<std::string> cannotType(const std::u16string& text) override;

  struct Keyboard;
  // One of the extension's input events.
  struct Step {
    std::uint32_t kind;
    double a, b;
  };

 private:
  bool ready() override;
  const wayland::XkbKeymap* keymap();
  void key(std::vector<Step>& steps, std::uint32_t code, bool down) const;
  void modifierKeys(std::vector<Step>& steps, const wayland::XkbKeymap& keymap, std::uint32_t mask, bool down) const;
  std::uint32_t flagsMask(const wayland::XkbKeymap& keymap, const platform::Event& event) const;
  bool send(const std::vector<Step>& steps);
  // Through the input method, where a text field has its focus.
  enum class Commit : std::uint8_t { Done, NoTextField, Unknown };
  Commit commit(const std::u16string& text);

  ShellExtension& extension_;
  std::unique_ptr<Keyboard> keyboard_;
  std::chrono::steady_clock::time_point keymapReadAt_{};
  std::set<std::pair<std::uint32_t, std::uint32_t>> held_;  // buttons and keys pressed, by kind and code
  freedesktop::ClickSpacing clicks_;
};

}  // namespace deskhand::gnome
