#pragma once
// Keysyms, the names X11 and XKB (so every Wayland compositor) give to what
// a key types: those of the platform's virtual key codes and of characters.
#include <cstdint>

namespace deskhand::freedesktop {

using Keysym = std::uint32_t;

// The keysym of one of the platform's virtual key codes; 0 when it has none.
Keysym keysymOfVirtualKey(std::uint16_t virtualKey);
// The keysym that types one Unicode code point.
Keysym keysymOfCodePoint(char32_t codePoint);

}  // namespace deskhand::freedesktop
