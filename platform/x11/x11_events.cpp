#include "platform/x11/x11_events.h"

#include <xcb/screensaver.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unicode/utf16.h>

namespace deskhand::x11 {

using namespace platform::cg;

namespace {

constexpr auto kGiveBackAfter = std::chrono::seconds(1);

class XTestSource final : public platform::EventSourceObject {};

std::uint8_t xButton(std::uint32_t button) {
  switch (button) {
    case kMouseButtonRight: return 3;
    case kMouseButtonCenter: return 2;
    default: return 1;
  }
}

std::int16_t coordinate(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::floor(v), -32768.0, 32767.0));
}

}  // namespace

X11Events::X11Events(Connection* x) : x_(x) {
  if (x_ != nullptr) {
    xtest_ = x_->hasExtension(&xcb_test_id);
    screensaver_ = x_->hasExtension(&xcb_screensaver_id);
    keyboard_ = std::make_unique<Keyboard>(*x_);
    focus_ = std::make_unique<FocusPlacement>(*x_);
  }
  giveBackThread_ = std::thread([this] { giveBackLoop(); });
}

X11Events::~X11Events() {
  {
    std::lock_guard lock(giveBackMutex_);
    stopping_ = true;
  }
  giveBackWake_.notify_all();
  giveBackThread_.join();
}

bool X11Events::usable() const { return x_ != nullptr && xtest_ && x_->alive(); }

platform::EventSource X11Events::createSource(std::int32_t) {
  if (!usable()) return nullptr;
  return std::make_shared<XTestSource>();
}

std::optional<platform::Event> X11Events::createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                           platform::Point at, std::uint32_t button) {
  if (!usable()) return std::nullopt;
  platform::Event e = platform::Event::mouse(source != nullptr, type, at, button);
  return e;
}

std::optional<platform::Event> X11Events::createKeyboardEvent(const platform::EventSource& source,
                                                              std::uint16_t keyCode, bool keyDown) {
  if (!usable()) return std::nullopt;
  platform::Event e = platform::Event::keyboard(source != nullptr, keyCode, keyDown);
  return e;
}

std::optional<platform::Event> X11Events::createScrollWheelEvent(const platform::EventSource& source,
                                                                 std::uint32_t unit, std::uint32_t wheelCount,
                                                                 std::int32_t wheel1, std::int32_t wheel2,
                                                                 std::int32_t wheel3) {
  if (!usable()) return std::nullopt;
  platform::Event e = platform::Event::scrollWheel(source != nullptr, unit, wheelCount, wheel1, wheel2, wheel3);
  return e;
}

void X11Events::fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
  xcb_test_fake_input(x_->get(), type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? x_->root() : XCB_NONE,
                      x, y, 0);
}

void X11Events::moveTo(platform::Point p) { fake(XCB_MOTION_NOTIFY, 0, coordinate(p.x), coordinate(p.y)); }

void X11Events::sync() {
  // A round trip: everything sent has been carried out before the caller
  // moves on (and before the request's answer reaches the host).
  std::free(xcb_get_input_focus_reply(x_->get(), xcb_get_input_focus(x_->get()), nullptr));
}

std::vector<xcb_keycode_t> X11Events::holdModifiers(const platform::Event& event) {
  std::vector<xcb_keycode_t> held;
  if (!event.flags || *event.flags == 0) return held;
  const std::pair<std::uint64_t, Keysym> modifiers[] = {
      {kFlagShift, 0xffe1 /* Shift_L */},
      {kFlagControl, 0xffe3 /* Control_L */},
      {kFlagAlternate, 0xffe9 /* Alt_L */},
      {kFlagCommand, 0xffeb /* Super_L */},
  };
  for (auto [flag, keysym] : modifiers) {
    if ((*event.flags & flag) == 0) continue;
    if (xcb_keycode_t key = keyboard_->modifierKey(keysym)) {
      fake(XCB_KEY_PRESS, key);
      held.push_back(key);
    }
  }
  return held;
}

void X11Events::release(const std::vector<xcb_keycode_t>& keys) {
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
}

void X11Events::tapKey(KeyStroke stroke) {
  if (stroke.keycode == 0) return;
  xcb_keycode_t shift = stroke.shifted ? keyboard_->modifierKey(0xffe1) : 0;
  if (shift != 0) fake(XCB_KEY_PRESS, shift);
  fake(XCB_KEY_PRESS, stroke.keycode);
  fake(XCB_KEY_RELEASE, stroke.keycode);
  if (shift != 0) fake(XCB_KEY_RELEASE, shift);
  keyboard_->pressed(stroke.keycode);
}

void X11Events::typeText(const std::u16string& text) {
  // Every character the layout lacks gets its keycode first, all at once.
  std::vector<Keysym> missing;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (!U_IS_SURROGATE(c) && !keyboard_->find(keysymOfCodePoint(c))) missing.push_back(keysymOfCodePoint(c));
  }
  keyboard_->lendAll(missing);
  bool lent = !missing.empty();
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (U_IS_SURROGATE(c)) continue;  // half a pair cannot be typed
    Keysym keysym = keysymOfCodePoint(c);
    KeyStroke stroke;
    if (auto own = keyboard_->find(keysym)) {
      stroke = *own;
    } else {
      // Mapping a keycode must reach the server before the key that uses it.
      xcb_flush(x_->get());
      stroke = keyboard_->lend(keysym);
      lent = true;
    }
    tapKey(stroke);
  }
  if (lent) scheduleGiveBack();
}

void X11Events::post(std::uint32_t, const platform::Event& event) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  switch (event.kind) {
    case platform::Event::Kind::Mouse: {
      moveTo(event.location);
      if (event.type == kMouseMoved || event.type == kLeftMouseDragged) break;
      const bool down = event.type == kLeftMouseDown || event.type == kRightMouseDown || event.type == kOtherMouseDown;
      if (down) clicks_.beforePress(event);
      auto held = holdModifiers(event);
      fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, xButton(event.button));
      release(held);
      break;
    }
    case platform::Event::Kind::Keyboard: {
      // Keys go to a client: not where the X server left the focus of a
      // window that went, before the window manager has moved it on. A
      // release is not held back: its press has gone.
      if (event.keyDown) focus_->await(kFocusPlacedWithin);
      if (!event.unicodeText.empty()) {
        // The whole text travels with the key-down; the key-up adds nothing.
        if (event.keyDown) typeText(event.unicodeText);
        break;
      }
      Keysym keysym = keysymOfVirtualKey(event.keyCode);
      auto stroke = keysym != 0 ? keyboard_->find(keysym) : std::nullopt;
      if (!stroke) break;
      auto held = holdModifiers(event);
      fake(event.keyDown ? XCB_KEY_PRESS : XCB_KEY_RELEASE, stroke->keycode);
      release(held);
      break;
    }
    case platform::Event::Kind::ScrollWheel: {
      moveTo(event.location);
      auto clicks = [&](std::int32_t amount, std::uint8_t positive, std::uint8_t negative) {
        std::int64_t n = std::min<std::int64_t>(std::llabs(amount), 10000);
        for (std::int64_t i = 0; i < n; ++i) {
          fake(XCB_BUTTON_PRESS, amount > 0 ? positive : negative);
          fake(XCB_BUTTON_RELEASE, amount > 0 ? positive : negative);
        }
      };
      clicks(event.wheel1, 4, 5);  // up, down
      if (event.wheelCount >= 2) clicks(event.wheel2, 6, 7);  // left, right
      break;
    }
  }
  sync();
}

// Never reached: no gesture is accepted for the background.
platform::Posted X11Events::postToPid(platform::Pid, const platform::Event&) { return platform::Posted::Ignored; }

bool X11Events::canPostToPid(platform::Pid, const platform::Event&) { return false; }

double X11Events::secondsSinceLastEventType(std::int32_t, std::uint32_t) {
  if (x_ == nullptr || !screensaver_ || !x_->alive()) return std::numeric_limits<double>::quiet_NaN();
  auto info = await(x_->get(), xcb_screensaver_query_info(x_->get(), x_->root()), xcb_screensaver_query_info_reply);
  if (!info) return std::numeric_limits<double>::quiet_NaN();
  return info->ms_since_user_input / 1000.0;
}

std::optional<platform::Point> X11Events::pointerLocation() {
  if (x_ == nullptr || !x_->alive()) return std::nullopt;
  auto reply = await(x_->get(), xcb_query_pointer(x_->get(), x_->root()), xcb_query_pointer_reply);
  // On another screen of the display, the root's coordinates say nothing.
  if (!reply || !reply->same_screen) return std::nullopt;
  return platform::Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

void X11Events::scheduleGiveBack() {
  {
    std::lock_guard lock(giveBackMutex_);
    giveBackAt_ = std::chrono::steady_clock::now() + kGiveBackAfter;
  }
  giveBackWake_.notify_all();
}

void X11Events::giveBackLoop() {
  std::unique_lock lock(giveBackMutex_);
  while (!stopping_) {
    if (giveBackAt_ == std::chrono::steady_clock::time_point{}) {
      giveBackWake_.wait(lock);
      continue;
    }
    if (giveBackWake_.wait_until(lock, giveBackAt_) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= giveBackAt_) {
      giveBackAt_ = {};
      lock.unlock();
      {
        std::lock_guard events(mutex_);
        if (keyboard_ && usable()) keyboard_->giveBack();
      }
      lock.lock();
    }
  }
}

}  // namespace deskhand::x11
