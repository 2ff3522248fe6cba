#include "platform/kwin/fake_input_events.h"

#include <unistd.h>
#include <fake-input-client-protocol.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/wayland/seat_keyboard.h"
#include "platform/wayland/wayland_display.h"

namespace deskhand::kwin {

using namespace platform::cg;
using freedesktop::Keysym;

namespace {

constexpr std::uint32_t kButtonLeft = 0x110, kButtonRight = 0x111, kButtonMiddle = 0x112;
constexpr std::uint32_t kAxisVertical = 0, kAxisHorizontal = 1;
constexpr double kNotch = 15;  // one wheel notch, in the units libinput reports
constexpr auto kAnswerWait = std::chrono::seconds(1);
// The seat gains a pointer when fake input is bound; clients ask for it when
// they hear of it, and what is sent before is lost.
constexpr auto kNewDeviceSettle = std::chrono::milliseconds(150);

}  // namespace

struct FakeInputEvents::Connection {
  wayland::WaylandDisplay display;
  org_kde_kwin_fake_input* input = nullptr;
  std::unique_ptr<wayland::SeatKeyboard> keyboard;  // the compositor's layout, as last told
  ~Connection() {
    keyboard.reset();
    display.flush();
  }
  const wayland::XkbKeymap* keymap() const { return keyboard ? keyboard->keymap().get() : nullptr; }
};

FakeInputEvents::FakeInputEvents() = default;
FakeInputEvents::~FakeInputEvents() = default;

bool FakeInputEvents::ready() {
  if (connection_ && connection_->display.connected() && connection_->keymap()) return true;
  connection_.reset();
  auto fresh = std::make_unique<Connection>();
  auto& display = fresh->display;
  if (!display.connected() || display.seat() == nullptr) return false;
  fresh->input = display.global<org_kde_kwin_fake_input>(org_kde_kwin_fake_input_interface, 4);
  // Keys need version 4; without authenticating, everything is ignored.
  if (fresh->input == nullptr || org_kde_kwin_fake_input_get_version(fresh->input) < 4) return false;
  org_kde_kwin_fake_input_authenticate(fresh->input, "deskhand", "input asked for by the automation host");
  fresh->keyboard = std::make_unique<wayland::SeatKeyboard>(display.seat());
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  if (!display.roundTrip(deadline) || !display.roundTrip(deadline) || !fresh->keymap()) return false;
  std::this_thread::sleep_for(kNewDeviceSettle);
  connection_ = std::move(fresh);
  return true;
}

std::optional<std::string> FakeInputEvents::cannotType(const std::u16string& text) {
  std::lock_guard lock(mutex_);
  if (!ready()) return std::nullopt;  // nothing can be made: said when it is asked for
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (U_IS_SURROGATE(c) || connection_->keymap()->find(freedesktop::keysymOfCodePoint(c))) continue;
    char utf8[5] = {};
    std::size_t n = 0;
    U8_APPEND_UNSAFE(utf8, n, c);
    return "\"" + std::string(utf8, n) +
           "\" is not on the compositor's keyboard layout, and this compositor types only the keys of its layout";
  }
  return std::nullopt;
}

void FakeInputEvents::key(std::uint32_t code, bool down) {
  org_kde_kwin_fake_input_keyboard_key(connection_->input, code,
                                       down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// The compositor keeps the seat's modifiers from the keys themselves.
void FakeInputEvents::modifierKeys(std::uint32_t mask, bool down) {
  auto keys = wayland::modifierKeys(*connection_->keymap(), mask);
  if (!down) std::reverse(keys.begin(), keys.end());
  for (std::uint32_t code : keys) key(code, down);
}

std::uint32_t FakeInputEvents::flagsMask(const platform::Event& event) const {
  return event.flags ? wayland::maskOfFlags(*connection_->keymap(), *event.flags) : 0;
}

void FakeInputEvents::post(std::uint32_t, const platform::Event& event) {
  std::lock_guard lock(mutex_);
  if (!ready()) return;
  auto* input = connection_->input;
  auto moveTo = [&](platform::Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(std::clamp(p.x, -1e6, 1e6)),
                                                    wl_fixed_from_double(std::clamp(p.y, -1e6, 1e6)));
  };
  switch (event.kind) {
    case platform::Event::Kind::Mouse: {
      moveTo(event.location);
      if (event.type == kMouseMoved || event.type == kLeftMouseDragged) break;
      const bool down = event.type == kLeftMouseDown || event.type == kRightMouseDown || event.type == kOtherMouseDown;
      if (down) {
        connection_->display.flush();
        clicks_.beforePress(event);
      }
      const std::uint32_t held = flagsMask(event);
      modifierKeys(held, true);
      const std::uint32_t button = event.button == kMouseButtonRight    ? kButtonRight
                                   : event.button == kMouseButtonCenter ? kButtonMiddle
                                                                        : kButtonLeft;
      org_kde_kwin_fake_input_button(input, button,
                                     down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
      modifierKeys(held, false);
      break;
    }
    case platform::Event::Kind::Keyboard: {
      const auto& keymap = *connection_->keymap();
      if (!event.unicodeText.empty()) {
        // The whole text travels with the key-down; the key-up adds nothing.
        // What the layout cannot type was refused before anything was sent.
        if (!event.keyDown) break;
        const std::u16string& text = event.unicodeText;
        for (std::size_t i = 0; i < text.size();) {
          char32_t c = 0;
          U16_NEXT(text.data(), i, text.size(), c);
          auto stroke = U_IS_SURROGATE(c) ? std::nullopt : keymap.find(freedesktop::keysymOfCodePoint(c));
          if (!stroke) continue;
          modifierKeys(stroke->mods, true);
          key(stroke->key, true);
          key(stroke->key, false);
          modifierKeys(stroke->mods, false);
        }
        break;
      }
      const Keysym keysym = freedesktop::keysymOfVirtualKey(event.keyCode);
      auto stroke = keysym != 0 ? keymap.find(keysym) : std::nullopt;
      if (!stroke) break;
      const std::uint32_t mods = flagsMask(event) | stroke->mods;
      modifierKeys(mods, true);
      key(stroke->key, event.keyDown);
      modifierKeys(mods, false);
      break;
    }
    case platform::Event::Kind::ScrollWheel: {
      moveTo(event.location);
      auto notches = [&](std::int32_t amount, std::uint32_t axis) {
        // Up and left are positive here and negative on Wayland.
        const std::int64_t n = std::min<std::int64_t>(std::llabs(amount), 10000);
        for (std::int64_t i = 0; i < n; ++i)
          org_kde_kwin_fake_input_axis(input, axis, wl_fixed_from_double(amount > 0 ? -kNotch : kNotch));
      };
      notches(event.wheel1, kAxisVertical);
      if (event.wheelCount >= 2) notches(event.wheel2, kAxisHorizontal);
      break;
    }
  }
  // Everything sent has been handled before the caller moves on.
  connection_->display.roundTrip(std::chrono::steady_clock::now() + kAnswerWait);
}

}  // namespace deskhand::kwin
