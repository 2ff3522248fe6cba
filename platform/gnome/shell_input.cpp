#include "platform/gnome/shell_input.h"

#include <unistd.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/freedesktop/keysyms.h"
#include "platform/wayland/seat_keyboard.h"
#include "platform/wayland/wayland_display.h"

namespace deskhand::gnome {

using namespace platform::cg;
using freedesktop::Keysym;

namespace {

// Clutter's button numbers (its virtual devices make evdev's of them).
constexpr std::uint32_t kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 3;
// The extension's kinds of input event.
constexpr std::uint32_t kMotion = 1, kButton = 2, kKey = 3, kScroll = 4;
constexpr auto kAnswerWait = std::chrono::seconds(1);
constexpr auto kKeymapFreshFor = std::chrono::seconds(1);

std::string utf8Of(char32_t c) {
  char utf8[5] = {};
  std::size_t n = 0;
  U8_APPEND_UNSAFE(utf8, n, c);
  return std::string(utf8, n);
}

std::string utf8Of(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (!U_IS_SURROGATE(c)) out += utf8Of(c);
  }
  return out;
}

}  // namespace

// The seat's keyboard, for its layout only: no surface ever has its focus.
struct ShellInput::Keyboard {
  wayland::WaylandDisplay display;
  std::unique_ptr<wayland::SeatKeyboard> seat;
  ~Keyboard() {
    seat.reset();
    display.flush();
  }
};

ShellInput::ShellInput(ShellExtension& extension) : extension_(extension) {}

// The Shell's devices outlive this process: what it holds down is let go,
// or the seat would stay with a button or key pressed.
ShellInput::~ShellInput() {
  std::vector<Step> releases;
  for (const auto& [kind, code] : held_) releases.push_back({kind, static_cast<double>(code), 0.0});
  if (!releases.empty()) send(releases);
}

bool ShellInput::ready() { return !extension_.unavailable(); }

const wayland::XkbKeymap* ShellInput::keymap() {
  const auto now = std::chrono::steady_clock::now();
  if (keyboard_ && keyboard_->display.connected()) {
    // A layout changed since is told on the connection, read at most once
    // in a short while (a round trip costs what a key does).
    if (now - keymapReadAt_ >= kKeymapFreshFor) {
      keyboard_->display.roundTrip(now + kAnswerWait);
      keymapReadAt_ = now;
    }
    if (keyboard_->seat->keymap()) return keyboard_->seat->keymap().get();
  }
  keyboard_.reset();
  auto fresh = std::make_unique<Keyboard>();
  if (!fresh->display.connected() || fresh->display.seat() == nullptr) return nullptr;
  fresh->seat = std::make_unique<wayland::SeatKeyboard>(fresh->display.seat());
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  if (!fresh->display.roundTrip(deadline) || !fresh->display.roundTrip(deadline) || !fresh->seat->keymap()) return nullptr;
  keyboard_ = std::move(fresh);
  keymapReadAt_ = now;
  return keyboard_->seat->keymap().get();
}

std::optional<std::string> ShellInput::cannotType(const std::u16string& text) {
  std::lock_guard lock(mutex_);
  if (!ready()) return std::nullopt;  // nothing can be made: said when it is asked for
  const auto* layout = keymap();
  std::optional<char32_t> missing;
  for (std::size_t i = 0; i < text.size() && !missing;) {
    char32_t c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (U_IS_SURROGATE(c)) continue;
    if (layout == nullptr || !layout->find(freedesktop::keysymOfCodePoint(c))) missing = c;
  }
  if (!missing) return std::nullopt;
  // The input method takes text, not control characters (the line breaks,
  // tabs and backspaces it is given go as their keys).
  if (*missing < 0x20 || (*missing >= 0x7f && *missing < 0xa0)) {
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(*missing));
    return std::string("U+") + code + " is a control character that no key of the Shell's layout types";
  }
  // The input method takes any text into the field that has its focus.
  auto reply = extension_.call("TextFocus");
  int focused = 0;
  if (reply && sd_bus_message_read(reply.get(), "b", &focused) >= 0 && focused != 0) return std::nullopt;
  return "\"" + utf8Of(*missing) +
         "\" is not on the Shell's keyboard layout, and no text field has the input method's focus (GNOME Shell "
         "types other characters only into a text field)";
}

void ShellInput::key(std::vector<Step>& steps, std::uint32_t code, bool down) const {
  steps.push_back({kKey, static_cast<double>(code), down ? 1.0 : 0.0});
}

// The Shell keeps the seat's modifiers from the keys themselves.
void ShellInput::modifierKeys(std::vector<Step>& steps, const wayland::XkbKeymap& keymap, std::uint32_t mask,
                              bool down) const {
  auto keys = wayland::modifierKeys(keymap, mask);
  if (!down) std::reverse(keys.begin(), keys.end());
  for (std::uint32_t code : keys) key(steps, code, down);
}

std::uint32_t ShellInput::flagsMask(const wayland::XkbKeymap& keymap, const platform::Event& event) const {
  return event.flags ? wayland::maskOfFlags(keymap, *event.flags) : 0;
}

bool ShellInput::send(const std::vector<Step>& steps) {
  if (steps.empty()) return true;
  for (const Step& s : steps) {
    if (s.kind != kButton && s.kind != kKey) continue;
    const std::pair<std::uint32_t, std::uint32_t> which{s.kind, static_cast<std::uint32_t>(s.a)};
    if (s.b == 1.0)
      held_.insert(which);
    else
      held_.erase(which);
  }
  return extension_.call("Input", [&](sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, 'a', "(udd)");
    for (const Step& s : steps)
      if (r >= 0) r = sd_bus_message_append(m, "(udd)", s.kind, s.a, s.b);
    return r < 0 ? r : sd_bus_message_close_container(m);
  }) != nullptr;
}

ShellInput::Commit ShellInput::commit(const std::u16string& text) {
  const std::string utf8 = utf8Of(text);
  auto reply = extension_.call(
      "Text", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", utf8.c_str()); },
      std::chrono::seconds(5));
  int committed = 0;
  // Without an answer the text may have gone in: it is not typed again.
  if (!reply || sd_bus_message_read(reply.get(), "b", &committed) < 0) return Commit::Unknown;
  return committed != 0 ? Commit::Done : Commit::NoTextField;
}

void ShellInput::post(std::uint32_t, const platform::Event& event) {
  std::lock_guard lock(mutex_);
  if (!ready()) return;
  std::vector<Step> steps;
  auto moveTo = [&](platform::Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    steps.push_back({kMotion, std::clamp(p.x, -1e6, 1e6), std::clamp(p.y, -1e6, 1e6)});
  };
  switch (event.kind) {
    case platform::Event::Kind::Mouse: {
      moveTo(event.location);
      if (event.type == kMouseMoved || event.type == kLeftMouseDragged) break;
      const bool down = event.type == kLeftMouseDown || event.type == kRightMouseDown || event.type == kOtherMouseDown;
      // The layout only for modifiers held with the button.
      const auto* layout = event.flags && *event.flags != 0 ? keymap() : nullptr;
      const std::uint32_t held = layout != nullptr ? flagsMask(*layout, event) : 0;
      if (down) {
        // The pointer is where the press goes before a multi-click wait
        // (without one, both go in one call).
        if (clicks_.wouldWait(event)) {
          send(steps);
          steps.clear();
        }
        clicks_.beforePress(event);
      }
      if (layout != nullptr) modifierKeys(steps, *layout, held, true);
      const std::uint32_t button = event.button == kMouseButtonRight    ? kButtonRight
                                   : event.button == kMouseButtonCenter ? kButtonMiddle
                                                                        : kButtonLeft;
      steps.push_back({kButton, static_cast<double>(button), down ? 1.0 : 0.0});
      if (layout != nullptr) modifierKeys(steps, *layout, held, false);
      break;
    }
    case platform::Event::Kind::Keyboard: {
      if (!event.unicodeText.empty()) {
        // The whole text travels with the key-down; the key-up adds nothing.
        if (!event.keyDown) break;
        // Into the focused text field as it is; else the layout's keys (what
        // they cannot type was refused before anything was sent).
        if (commit(event.unicodeText) != Commit::NoTextField) break;
        const auto* layout = keymap();
        if (layout == nullptr) break;
        const std::u16string& text = event.unicodeText;
        for (std::size_t i = 0; i < text.size();) {
          char32_t c = 0;
          U16_NEXT(text.data(), i, text.size(), c);
          auto stroke = U_IS_SURROGATE(c) ? std::nullopt : layout->find(freedesktop::keysymOfCodePoint(c));
          if (!stroke) continue;
          modifierKeys(steps, *layout, stroke->mods, true);
          key(steps, stroke->key, true);
          key(steps, stroke->key, false);
          modifierKeys(steps, *layout, stroke->mods, false);
        }
        break;
      }
      const auto* layout = keymap();
      if (layout == nullptr) break;
      const Keysym keysym = freedesktop::keysymOfVirtualKey(event.keyCode);
      auto stroke = keysym != 0 ? layout->find(keysym) : std::nullopt;
      if (!stroke) break;
      const std::uint32_t mods = flagsMask(*layout, event) | stroke->mods;
      modifierKeys(steps, *layout, mods, true);
      key(steps, stroke->key, event.keyDown);
      modifierKeys(steps, *layout, mods, false);
      break;
    }
    case platform::Event::Kind::ScrollWheel: {
      moveTo(event.location);
      // Up and left are positive here; the extension takes down and right.
      const double dy = -std::clamp<double>(event.wheel1, -10000, 10000);
      const double dx = event.wheelCount >= 2 ? -std::clamp<double>(event.wheel2, -10000, 10000) : 0;
      steps.push_back({kScroll, dx, dy});
      break;
    }
  }
  send(steps);
}

}  // namespace deskhand::gnome
