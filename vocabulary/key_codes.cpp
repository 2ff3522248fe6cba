/*
 * Builds the table from key names to virtual key codes. Several names may share a code, such as
 * "enter" and "return" (36) or "left" and "arrowleft" (123), so a code does not lead back to one
 * name. Every name is lower case, and a lookup for "PageUp" would miss.
 */
#include "vocabulary/key_codes.h"

namespace deskhand {

std::unordered_map<std::string, std::uint16_t> makeKeyCodes() {
  // Codes do not follow the order of the names: "5" is 23 but "6" is 22, so none can be worked out
  // from its neighbour.
  return {
      // letters
      {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4}, {"i", 34},
      {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12},
      {"r", 15}, {"s", 1}, {"t", 17}, {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16}, {"z", 6},
      // digits
      {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26},
      {"8", 28}, {"9", 25},
      // punctuation
      {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {"\\", 42}, {",", 43},
      {"/", 44}, {".", 47}, {"`", 50},
      // editing and whitespace
      {"enter", 36}, {"return", 36}, {"tab", 48}, {"space", 49}, {"backspace", 51},
      {"escape", 53}, {"esc", 53}, {"delete", 117},
      // navigation
      {"home", 115}, {"end", 119}, {"pageup", 116}, {"pagedown", 121}, {"arrowleft", 123},
      {"arrowright", 124}, {"arrowdown", 125}, {"arrowup", 126}, {"left", 123}, {"right", 124},
      {"down", 125}, {"up", 126},
      // function keys
      {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98},
      {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111},
  };
}

}  // namespace deskhand
