#include "platform/wayland/xkb_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace deskhand::wayland {

namespace {

// Linux input event codes are XKB's keycodes less 8.
constexpr xkb_keycode_t kEvdevOffset = 8;
// Keys a client of the X protocol (XWayland's) can also tell apart.
constexpr xkb_keycode_t kLastXKeycode = 255;

struct ContextFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
using ContextOwner = std::unique_ptr<xkb_context, ContextFree>;

// libxkbcommon reports to stderr unless told otherwise: this helper's
// stderr is the host's, and says nothing.
ContextOwner newContext() {
  ContextOwner context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (context) xkb_context_set_log_fn(context.get(), [](xkb_context*, xkb_log_level, const char*, va_list) {});
  return context;
}

}  // namespace

std::unique_ptr<XkbKeymap> XkbKeymap::fromEnvironment() {
  auto context = newContext();
  if (!context) return nullptr;
  // Null names: libxkbcommon takes the XKB_DEFAULT_* variables, else its
  // built-in default (evdev rules, pc105, us).
  xkb_keymap* keymap = xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return nullptr;
  return std::unique_ptr<XkbKeymap>(new XkbKeymap(context.release(), keymap));
}

std::unique_ptr<XkbKeymap> XkbKeymap::fromText(const std::string& text) {
  auto context = newContext();
  if (!context) return nullptr;
  xkb_keymap* keymap = xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return nullptr;
  return std::unique_ptr<XkbKeymap>(new XkbKeymap(context.release(), keymap));
}

XkbKeymap::XkbKeymap(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {
  if (char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1)) {
    text_ = text;
    std::free(text);
  }
  const xkb_mod_mask_t lock = modifierMask(XKB_MOD_NAME_CAPS);
  const xkb_keycode_t last = std::min(xkb_keymap_max_keycode(keymap_), kLastXKeycode);
  for (xkb_keycode_t key = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), kEvdevOffset); key <= last;
       ++key) {
    if (xkb_keymap_num_layouts_for_key(keymap_, key) == 0) {
      if (const char* name = xkb_keymap_key_get_name(keymap_, key)) spare_.emplace_back(name);
      continue;
    }
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, key, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms) != 1) continue;
      xkb_mod_mask_t masks[16];
      std::size_t n = xkb_keymap_key_get_mods_for_level(keymap_, key, 0, level, masks, 16);
      // The first level needs no modifier even where no entry says so;
      // Caps Lock is never pressed to reach a level (it would stay on).
      std::optional<xkb_mod_mask_t> best;
      if (level == 0 && n == 0) best = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if ((masks[i] & lock) != 0) continue;
        if (!best || std::popcount(masks[i]) < std::popcount(*best)) best = masks[i];
      }
      if (!best) continue;
      auto [it, fresh] = strokes_.try_emplace(syms[0], Stroke{key - kEvdevOffset, *best});
      if (!fresh && std::popcount(*best) < std::popcount(it->second.mods)) it->second = {key - kEvdevOffset, *best};
    }
  }
}

XkbKeymap::~XkbKeymap() {
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

std::optional<XkbKeymap::Stroke> XkbKeymap::find(Keysym keysym) const {
  auto it = strokes_.find(keysym);
  if (it == strokes_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t XkbKeymap::modifierMask(const char* name) const {
  xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
  return index == XKB_MOD_INVALID || index >= 32 ? 0 : 1u << index;
}

std::unique_ptr<XkbKeymap> XkbKeymap::with(const std::vector<Keysym>& extra) const {
  // The symbols section ends with the first line "};" after its header.
  const std::size_t section = text_.find("xkb_symbols");
  const std::size_t end = section == std::string::npos ? section : text_.find("\n};", section);
  if (end == std::string::npos) return nullptr;
  std::string keys;
  std::size_t used = 0;
  for (Keysym keysym : extra) {
    if (used == spare_.size()) break;
    char line[96];
    std::snprintf(line, sizeof line, "\n\tkey <%s> { [ 0x%08x ] };", spare_[used++].c_str(), keysym);
    keys += line;
  }
  std::string text = text_;
  text.insert(end, keys);
  return fromText(text);
}

}  // namespace deskhand::wayland
