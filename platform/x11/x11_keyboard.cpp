#include "platform/x11/x11_keyboard.h"

#include <algorithm>
#include <thread>

namespace deskhand::x11 {

namespace {

// A client decodes a key press with the keymap it fetches after hearing of a
// change; a keycode mapped again before the application has read the last
// press would type the new character. Applications read their input within
// milliseconds; this leaves them ample time.
constexpr auto kRemapAfter = std::chrono::milliseconds(40);

}  // namespace

Keyboard::Keyboard(Connection& x) : x_(x) { load(); }

Keyboard::~Keyboard() { giveBack(); }

void Keyboard::load() {
  const xcb_setup_t* setup = xcb_get_setup(x_.get());
  minKeycode_ = setup->min_keycode;
  maxKeycode_ = setup->max_keycode;
  const int count = maxKeycode_ - minKeycode_ + 1;
  auto reply = await(x_.get(), xcb_get_keyboard_mapping(x_.get(), minKeycode_, static_cast<std::uint8_t>(count)),
                     xcb_get_keyboard_mapping_reply);
  if (!reply) return;
  const int per = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  for (int i = 0; i < count; ++i) {
    auto keycode = static_cast<xcb_keycode_t>(minKeycode_ + i);
    bool empty = true;
    for (int level = 0; level < per; ++level) {
      Keysym s = syms[i * per + level];
      if (s == 0) continue;
      empty = false;
      // The first two levels are reached with and without Shift; the layout's
      // first keycode for a keysym wins.
      if (level < 2) layout_.emplace(s, KeyStroke{keycode, level == 1});
    }
    if (empty) spares_.push_back(Spare{keycode});
  }
  // Letters' upper case is reached with Shift even where the layout lists only
  // the lower case.
  for (Keysym s = 'a'; s <= 'z'; ++s) {
    auto lowerIt = layout_.find(s);
    if (lowerIt != layout_.end() && layout_.find(s - 32) == layout_.end())
      layout_.emplace(s - 32, KeyStroke{lowerIt->second.keycode, true});
  }
}

std::optional<KeyStroke> Keyboard::find(Keysym keysym) const {
  auto it = layout_.find(keysym);
  if (it == layout_.end()) return std::nullopt;
  return it->second;
}

xcb_keycode_t Keyboard::modifierKey(Keysym keysym) const {
  auto it = layout_.find(keysym);
  return it == layout_.end() ? 0 : it->second.keycode;
}

KeyStroke Keyboard::lend(Keysym keysym) {
  if (auto own = find(keysym)) return *own;
  if (spares_.empty()) return {};
  for (auto& spare : spares_)
    if (spare.keysym == keysym) return {spare.keycode, false};
  Spare& spare = spares_[nextSpare_];
  nextSpare_ = (nextSpare_ + 1) % spares_.size();
  auto readyAt = spare.lastPressed + kRemapAfter;
  if (auto now = std::chrono::steady_clock::now(); now < readyAt) std::this_thread::sleep_for(readyAt - now);
  xcb_keysym_t syms[2] = {keysym, keysym};
  x_.check(xcb_change_keyboard_mapping_checked(x_.get(), 1, spare.keycode, 2, syms));
  spare.keysym = keysym;
  return {spare.keycode, false};
}

void Keyboard::lendAll(const std::vector<Keysym>& keysyms) {
  if (spares_.empty()) return;
  std::vector<std::size_t> changed;  // indices into spares_
  for (Keysym keysym : keysyms) {
    if (find(keysym)) continue;
    bool lent = std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.keysym == keysym; });
    if (lent || changed.size() >= spares_.size()) continue;
    std::size_t index = nextSpare_;
    nextSpare_ = (nextSpare_ + 1) % spares_.size();
    // A keycode this very batch re-lends would lose its first keysym.
    if (std::find(changed.begin(), changed.end(), index) != changed.end()) break;
    Spare& spare = spares_[index];
    auto readyAt = spare.lastPressed + kRemapAfter;
    if (auto now = std::chrono::steady_clock::now(); now < readyAt) std::this_thread::sleep_for(readyAt - now);
    spare.keysym = keysym;
    changed.push_back(index);
  }
  if (changed.empty()) return;
  // One request for each run of neighbouring keycodes (spares are in keycode
  // order); unchanged spares inside a run are sent as they are.
  std::sort(changed.begin(), changed.end());
  std::size_t runStart = changed.front();
  for (std::size_t k = 0; k < changed.size(); ++k) {
    std::size_t index = changed[k];
    bool runEnds = k + 1 == changed.size() || spares_[changed[k + 1]].keycode != spares_[index].keycode + (changed[k + 1] - index) ||
                   changed[k + 1] - index > 4;
    if (!runEnds) continue;
    std::vector<xcb_keysym_t> syms;
    bool contiguous = true;
    for (std::size_t i = runStart; i <= index; ++i) {
      if (i > runStart && spares_[i].keycode != spares_[i - 1].keycode + 1) contiguous = false;
      syms.push_back(spares_[i].keysym);
      syms.push_back(spares_[i].keysym);
    }
    if (contiguous) {
      x_.check(xcb_change_keyboard_mapping_checked(x_.get(), static_cast<std::uint8_t>(index - runStart + 1),
                                                   spares_[runStart].keycode, 2, syms.data()));
    } else {
      for (std::size_t i = runStart; i <= index; ++i) {
        xcb_keysym_t pair[2] = {spares_[i].keysym, spares_[i].keysym};
        x_.check(xcb_change_keyboard_mapping_checked(x_.get(), 1, spares_[i].keycode, 2, pair));
      }
    }
    if (k + 1 < changed.size()) runStart = changed[k + 1];
  }
}

void Keyboard::pressed(xcb_keycode_t keycode) {
  for (auto& spare : spares_)
    if (spare.keycode == keycode) spare.lastPressed = std::chrono::steady_clock::now();
}

bool Keyboard::giveBack() {
  bool any = false;
  for (auto& spare : spares_) {
    if (spare.keysym == 0) continue;
    xcb_keysym_t none[2] = {0, 0};
    xcb_change_keyboard_mapping(x_.get(), 1, spare.keycode, 2, none);
    spare.keysym = 0;
    any = true;
  }
  if (any) xcb_flush(x_.get());
  return any;
}

}  // namespace deskhand::x11
