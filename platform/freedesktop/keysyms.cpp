#include "platform/freedesktop/keysyms.h"

#include <unordered_map>

namespace deskhand::freedesktop {

Keysym keysymOfVirtualKey(std::uint16_t key) {
  // The platform's virtual key codes follow the US keyboard's positions.
  static const std::unordered_map<std::uint16_t, Keysym> table = {
      {0, 'a'}, {11, 'b'}, {8, 'c'}, {2, 'd'}, {14, 'e'}, {3, 'f'}, {5, 'g'}, {4, 'h'}, {34, 'i'},
      {38, 'j'}, {40, 'k'}, {37, 'l'}, {46, 'm'}, {45, 'n'}, {31, 'o'}, {35, 'p'}, {12, 'q'},
      {15, 'r'}, {1, 's'}, {17, 't'}, {32, 'u'}, {9, 'v'}, {13, 'w'}, {7, 'x'}, {16, 'y'}, {6, 'z'},
      {29, '0'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'},
      {28, '8'}, {25, '9'},
      {24, '='}, {27, '-'}, {30, ']'}, {33, '['}, {39, '\''}, {41, ';'}, {42, '\\'}, {43, ','},
      {44, '/'}, {47, '.'}, {50, '`'},
      {36, 0xff0d /* Return */}, {48, 0xff09 /* Tab */}, {49, ' '}, {51, 0xff08 /* BackSpace */},
      {53, 0xff1b /* Escape */}, {117, 0xffff /* Delete */},
      {115, 0xff50 /* Home */}, {119, 0xff57 /* End */}, {116, 0xff55 /* Prior */}, {121, 0xff56 /* Next */},
      {123, 0xff51 /* Left */}, {124, 0xff53 /* Right */}, {125, 0xff54 /* Down */}, {126, 0xff52 /* Up */},
      {122, 0xffbe}, {120, 0xffbf}, {99, 0xffc0}, {118, 0xffc1}, {96, 0xffc2}, {97, 0xffc3},
      {98, 0xffc4}, {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9},  // F1-F12
  };
  auto it = table.find(key);
  return it == table.end() ? 0 : it->second;
}

Keysym keysymOfCodePoint(char32_t c) {
  if (c == '\n' || c == '\r') return 0xff0d;  // Return
  if (c == '\t') return 0xff09;
  if (c == 0x08) return 0xff08;
  // Latin-1's printable characters are their own keysyms; everything else
  // has the Unicode keysym range.
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
  return 0x01000000 | static_cast<Keysym>(c);
}

}  // namespace deskhand::freedesktop
