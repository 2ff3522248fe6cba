#pragma once
// A keyboard layout compiled by libxkbcommon, as a virtual keyboard hands
// it to the compositor: which key and modifiers type a keysym, and the same
// layout with more keysyms put on keys it leaves empty (how characters the
// layout lacks are typed).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/freedesktop/keysyms.h"

struct xkb_context;
struct xkb_keymap;

namespace deskhand::wayland {

using freedesktop::Keysym;

class XkbKeymap {
 public:
  struct Stroke {
    std::uint32_t key = 0;   // the Linux input event code (the XKB keycode less 8)
    std::uint32_t mods = 0;  // the modifier mask its level needs
  };

  // The layout the environment names (XKB_DEFAULT_LAYOUT and the rest), the
  // US layout when it names none; null when libxkbcommon cannot compile it.
  static std::unique_ptr<XkbKeymap> fromEnvironment();
  // A keymap in XKB's text form; null when it does not compile.
  static std::unique_ptr<XkbKeymap> fromText(const std::string& text);
  ~XkbKeymap();
  XkbKeymap(const XkbKeymap&) = delete;
  XkbKeymap& operator=(const XkbKeymap&) = delete;

  // The key that types the keysym with the fewest modifiers; the first such
  // key when several do.
  std::optional<Stroke> find(Keysym keysym) const;
  // The mask of one of XKB's modifiers by name ("Shift", "Control", "Mod1",
  // "Mod4"); 0 when the keymap lacks it.
  std::uint32_t modifierMask(const char* name) const;
  // The keymap as text, for the compositor.
  const std::string& text() const { return text_; }
  // Keys that type nothing in this layout, that characters can borrow.
  std::size_t spareKeys() const { return spare_.size(); }
  // This layout with each of `extra` (that it cannot type yet) on a spare
  // key, as many as there are spare keys, in order; null when that does not
  // compile.
  std::unique_ptr<XkbKeymap> with(const std::vector<Keysym>& extra) const;

 private:
  XkbKeymap(xkb_context* context, xkb_keymap* keymap);

  xkb_context* context_;
  xkb_keymap* keymap_;
  std::string text_;
  std::unordered_map<Keysym, Stroke> strokes_;
  std::vector<std::string> spare_;  // the spare keys' names, lowest keycode first
};

}  // namespace deskhand::wayland
