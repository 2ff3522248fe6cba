#include "platform/wayland/seat_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <wayland-client.h>

#include "platform/events.h"

namespace deskhand::wayland {

namespace {

using namespace platform::cg;

struct Modifier {
  const char* name;  // XKB's
  Keysym key;
  std::uint64_t flag;  // the event flag that asks for it; 0: none does
};
constexpr Modifier kModifiers[] = {
    {"Shift", 0xffe1 /* Shift_L */, kFlagShift},
    {"Control", 0xffe3 /* Control_L */, kFlagControl},
    {"Mod1", 0xffe9 /* Alt_L */, kFlagAlternate},
    {"Mod4", 0xffeb /* Super_L */, kFlagCommand},
    {"Mod5", 0xfe03 /* ISO_Level3_Shift */, 0},
};

// A keymap larger than this is no keyboard layout.
constexpr std::size_t kMaxKeymap = 1 << 20;

const wl_keyboard_listener kListener = {
    [](void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
      SeatKeyboard::onKeymap(data, keyboard, format, fd, size);
    },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

}  // namespace

SeatKeyboard::SeatKeyboard(wl_seat* seat) {
  if (seat == nullptr) return;
  keyboard_ = wl_seat_get_keyboard(seat);
  if (keyboard_ != nullptr) wl_keyboard_add_listener(keyboard_, &kListener, this);
}

SeatKeyboard::~SeatKeyboard() {
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
}

void SeatKeyboard::onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  auto* self = static_cast<SeatKeyboard*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kMaxKeymap) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      std::string text(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
      ::munmap(map, size);
      if (auto keymap = XkbKeymap::fromText(text)) self->keymap_ = std::move(keymap);
    }
  }
  ::close(fd);
}

std::uint32_t maskOfFlags(const XkbKeymap& keymap, std::uint64_t flags) {
  std::uint32_t mask = 0;
  for (const Modifier& m : kModifiers)
    if (m.flag != 0 && (flags & m.flag) != 0) mask |= keymap.modifierMask(m.name);
  return mask;
}

std::vector<std::uint32_t> modifierKeys(const XkbKeymap& keymap, std::uint32_t mask) {
  std::vector<std::uint32_t> keys;
  for (const Modifier& m : kModifiers) {
    const std::uint32_t bit = keymap.modifierMask(m.name);
    if (bit == 0 || (mask & bit) == 0) continue;
    if (auto stroke = keymap.find(m.key)) keys.push_back(stroke->key);
  }
  return keys;
}

}  // namespace deskhand::wayland
