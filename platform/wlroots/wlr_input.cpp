#include "platform/wlroots/wlr_input.h"

#include <sys/mman.h>
#include <unistd.h>
#include <unicode/utf16.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace deskhand::wlroots {

using namespace platform::cg;
using freedesktop::Keysym;

namespace {

// Linux's button codes (BTN_LEFT…) and wl_pointer's axes.
constexpr std::uint32_t kButtonLeft = 0x110, kButtonRight = 0x111, kButtonMiddle = 0x112;
constexpr std::uint32_t kAxisVertical = 0, kAxisHorizontal = 1;
constexpr std::uint32_t kAxisSourceWheel = 0;
// What one notch of a wheel scrolls, in the units libinput reports.
constexpr double kNotch = 15;

constexpr auto kAnswerWait = std::chrono::seconds(1);
// A seat that had no keyboard (or pointer) gains one with ours: clients ask
// for the new device when they hear of it, and whatever is sent before they
// have it is lost.
constexpr auto kNewDeviceSettle = std::chrono::milliseconds(250);
// A client of XWayland decodes a key with the keymap it fetches after
// hearing of a change; a new keymap waits until it has read the last key.
constexpr auto kRemapAfter = std::chrono::milliseconds(40);

std::uint32_t linuxButton(std::uint32_t button) {
  switch (button) {
    case kMouseButtonRight: return kButtonRight;
    case kMouseButtonCenter: return kButtonMiddle;
    default: return kButtonLeft;
  }
}

struct Modifier {
  std::uint64_t flag;
  Keysym key;
  const char* name;
};
constexpr Modifier kModifiers[] = {
    {kFlagShift, 0xffe1 /* Shift_L */, "Shift"},
    {kFlagControl, 0xffe3 /* Control_L */, "Control"},
    {kFlagAlternate, 0xffe9 /* Alt_L */, "Mod1"},
    {kFlagCommand, 0xffeb /* Super_L */, "Mod4"},
};

}  // namespace

struct WlrInput::Devices {
  wayland::WaylandDisplay display;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  ~Devices() {
    if (pointer != nullptr) zwlr_virtual_pointer_v1_destroy(pointer);
    if (keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard);
    display.flush();
  }
};

WlrInput::WlrInput(std::function<std::optional<platform::Rect>()> layout) : layout_(std::move(layout)) {}

WlrInput::~WlrInput() = default;

std::uint32_t WlrInput::now() const {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

bool WlrInput::ready() {
  // The pointer moves over the outputs: none, no input.
  if (!layout_()) return false;
  if (devices_ && devices_->display.connected()) return true;
  devices_.reset();
  if (!base_) base_ = wayland::XkbKeymap::fromEnvironment();
  if (!base_) return false;
  auto fresh = std::make_unique<Devices>();
  auto& display = fresh->display;
  if (!display.connected() || display.seat() == nullptr) return false;
  auto* pointers = display.global<zwlr_virtual_pointer_manager_v1>(zwlr_virtual_pointer_manager_v1_interface, 2);
  auto* keyboards = display.global<zwp_virtual_keyboard_manager_v1>(zwp_virtual_keyboard_manager_v1_interface, 1);
  if (pointers == nullptr || keyboards == nullptr) return false;
  const std::uint32_t had = display.seatCapabilities();
  fresh->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, display.seat());
  fresh->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, display.seat());
  devices_ = std::move(fresh);
  // The keyboard must have its keymap before its first key.
  lent_.clear();
  if (!upload(base_) || !devices_->display.roundTrip(std::chrono::steady_clock::now() + kAnswerWait)) {
    devices_.reset();
    return false;
  }
  constexpr std::uint32_t both = wayland::WaylandDisplay::kSeatKeyboard | wayland::WaylandDisplay::kSeatPointer;
  if ((had & both) != both) std::this_thread::sleep_for(kNewDeviceSettle);
  // A first event that types nothing makes ours the seat's keyboard, so its
  // keymap reaches the focused client before any key does.
  setModifiers(0);
  return true;
}

bool WlrInput::upload(std::shared_ptr<const wayland::XkbKeymap> keymap) {
  const std::string& text = keymap->text();
  int fd = ::memfd_create("deskhand-keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t size = text.size() + 1;  // the compositor reads it as a C string
  bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (std::size_t at = 0; written && at < text.size();) {
    ssize_t n = ::pwrite(fd, text.data() + at, text.size() - at, static_cast<off_t>(at));
    if (n <= 0) written = false;
    else at += static_cast<std::size_t>(n);
  }
  if (written)  // the request carries a duplicate of the descriptor
    zwp_virtual_keyboard_v1_keymap(devices_->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
  ::close(fd);
  if (written) active_ = std::move(keymap);
  return written;
}

void WlrInput::moveTo(platform::Point p) {
  auto box = layout_();
  if (!box || box->width < 1 || box->height < 1) return;
  const auto width = static_cast<std::uint32_t>(std::min(box->width, 1e6));
  const auto height = static_cast<std::uint32_t>(std::min(box->height, 1e6));
  auto along = [](double v, double origin, std::uint32_t extent) {
    if (!std::isfinite(v)) return 0u;
    return static_cast<std::uint32_t>(std::clamp(std::floor(v - origin), 0.0, extent - 1.0));
  };
  zwlr_virtual_pointer_v1_motion_absolute(devices_->pointer, now(), along(p.x, box->x, width),
                                          along(p.y, box->y, height), width, height);
  zwlr_virtual_pointer_v1_frame(devices_->pointer);
}

void WlrInput::button(std::uint32_t code, bool down) {
  zwlr_virtual_pointer_v1_button(devices_->pointer, now(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(devices_->pointer);
}

void WlrInput::key(std::uint32_t code, bool down) {
  zwp_virtual_keyboard_v1_key(devices_->keyboard, now(), code,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  lastKey_ = std::chrono::steady_clock::now();
}

// The compositor keeps no modifier state for a virtual keyboard: the
// client's modifiers are whatever was last said.
void WlrInput::setModifiers(std::uint32_t mask) { zwp_virtual_keyboard_v1_modifiers(devices_->keyboard, mask, 0, 0, 0); }

std::uint32_t WlrInput::holdModifiers(const platform::Event& event) {
  std::uint32_t mask = 0;
  if (!event.flags || *event.flags == 0) return 0;
  for (const Modifier& m : kModifiers) {
    if ((*event.flags & m.flag) == 0) continue;
    if (auto stroke = active_->find(m.key)) key(stroke->key, true);
    mask |= active_->modifierMask(m.name);
  }
  if (mask != 0) setModifiers(mask);
  return mask;
}

void WlrInput::releaseModifiers(const platform::Event& event) {
  if (!event.flags || *event.flags == 0) return;
  setModifiers(0);
  for (auto it = std::rbegin(kModifiers); it != std::rend(kModifiers); ++it)
    if ((*event.flags & it->flag) != 0)
      if (auto stroke = active_->find(it->key)) key(stroke->key, false);
}

void WlrInput::typeText(const std::u16string& text) {
  std::vector<Keysym> keysyms;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (!U_IS_SURROGATE(c)) keysyms.push_back(freedesktop::keysymOfCodePoint(c));  // half a pair cannot be typed
  }
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    auto stroke = active_->find(keysyms[i]);
    if (!stroke) {
      // The characters the keyboard lacks from here on, as many as there
      // are spare keys for.
      std::vector<Keysym> missing;
      for (std::size_t j = i; j < keysyms.size() && missing.size() < base_->spareKeys(); ++j)
        if (!active_->find(keysyms[j]) && std::find(missing.begin(), missing.end(), keysyms[j]) == missing.end())
          missing.push_back(keysyms[j]);
      // Added after those the spare keys have already, while they fit: no
      // key changes its meaning, and text that repeats its characters
      // changes the keymap (which every client compiles anew) rarely.
      std::vector<Keysym> lent = lent_;
      const bool added = lent.size() + missing.size() <= base_->spareKeys();
      if (added) lent.insert(lent.end(), missing.begin(), missing.end());
      else lent = missing;
      std::shared_ptr<const wayland::XkbKeymap> widened = base_->with(lent);
      if (!widened || !widened->find(keysyms[i])) continue;  // no key can type it
      if (auto free = lastKey_ + kRemapAfter; !added && std::chrono::steady_clock::now() < free) {
        devices_->display.flush();
        std::this_thread::sleep_until(free);
      }
      if (!upload(widened)) continue;
      lent_ = std::move(lent);
      stroke = active_->find(keysyms[i]);
    }
    if (stroke->mods != 0) setModifiers(stroke->mods);
    key(stroke->key, true);
    key(stroke->key, false);
    if (stroke->mods != 0) setModifiers(0);
  }
}

void WlrInput::post(std::uint32_t, const platform::Event& event) {
  std::lock_guard lock(mutex_);
  if (!ready()) return;
  switch (event.kind) {
    case platform::Event::Kind::Mouse: {
      moveTo(event.location);
      if (event.type == kMouseMoved || event.type == kLeftMouseDragged) break;
      const bool down = event.type == kLeftMouseDown || event.type == kRightMouseDown || event.type == kOtherMouseDown;
      if (down) {
        devices_->display.flush();
        clicks_.beforePress(event);
      }
      holdModifiers(event);
      button(linuxButton(event.button), down);
      releaseModifiers(event);
      break;
    }
    case platform::Event::Kind::Keyboard: {
      if (!event.unicodeText.empty()) {
        // The whole text travels with the key-down; the key-up adds nothing.
        if (event.keyDown) typeText(event.unicodeText);
        break;
      }
      const Keysym keysym = freedesktop::keysymOfVirtualKey(event.keyCode);
      auto stroke = keysym != 0 ? active_->find(keysym) : std::nullopt;
      if (!stroke) break;
      const std::uint32_t held = holdModifiers(event);
      if (stroke->mods != 0) setModifiers(held | stroke->mods);
      key(stroke->key, event.keyDown);
      if (stroke->mods != 0) setModifiers(held);
      releaseModifiers(event);
      break;
    }
    case platform::Event::Kind::ScrollWheel: {
      moveTo(event.location);
      auto notches = [&](std::int32_t amount, std::uint32_t axis) {
        // Up and left are positive here and negative on Wayland.
        const std::int64_t n = std::min<std::int64_t>(std::llabs(amount), 10000);
        const int step = amount > 0 ? -1 : 1;
        for (std::int64_t i = 0; i < n; ++i) {
          zwlr_virtual_pointer_v1_axis_source(devices_->pointer, kAxisSourceWheel);
          zwlr_virtual_pointer_v1_axis_discrete(devices_->pointer, now(), axis, wl_fixed_from_double(step * kNotch),
                                                step);
          zwlr_virtual_pointer_v1_frame(devices_->pointer);
        }
      };
      notches(event.wheel1, kAxisVertical);
      if (event.wheelCount >= 2) notches(event.wheel2, kAxisHorizontal);
      break;
    }
  }
  // Everything sent has been handled before the caller moves on (and before
  // the request's answer reaches the host).
  devices_->display.roundTrip(std::chrono::steady_clock::now() + kAnswerWait);
}

}  // namespace deskhand::wlroots
