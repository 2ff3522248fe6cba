/*
 * Makes text valid UTF-8, from damaged UTF-8 or from UTF-16. The UTF-8 repair first scans without
 * copying, and only when it meets an ill-formed sequence does it build a new string, starting from
 * the valid part already scanned.
 */
#include "text/utf8.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace deskhand {

namespace {

// Length of the next code point at i, or 0 for an ill-formed sequence (then
// `skip` is the length of its maximal ill-formed subpart).
std::size_t nextCodePoint(const std::uint8_t* s, std::size_t n, std::size_t i, std::size_t& skip) {
  // Four bytes is the longest UTF-8 sequence, so the window suffices and fits 32 bits for a text
  // of any size.
  auto window = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
  std::int32_t j = 0;
  UChar32 c;
  U8_NEXT(s + i, j, window, c);
  skip = static_cast<std::size_t>(j);
  return c < 0 ? 0 : skip;
}

}  // namespace

bool replaceInvalidUtf8(std::string_view text, std::string& out) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t skip = 0;
  while (i < n) {
    if (s[i] < 0x80) {  // ASCII fast path
      ++i;
      continue;
    }
    if (nextCodePoint(s, n, i, skip) == 0) break;
    i += skip;
  }
  if (i >= n) return false;

  // The text must not be a view of `out`, which is emptied here before the text is copied.
  out.clear();
  out.reserve(n + 16);
  out.append(text.substr(0, i));
  while (i < n) {
    if (s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i++]));
      continue;
    }
    if (nextCodePoint(s, n, i, skip) == 0) {
      // One mark stands for the whole subpart: the bytes E2 82 before "z" give skip 2 and a single
      // U+FFFD, then "z" is kept.
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(text.substr(i, skip));
    }
    i += skip;
  }
  return true;
}

std::string validUtf8(std::string_view text) {
  std::string out;
  if (!replaceInvalidUtf8(text, out)) return std::string(text);
  return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    // U16_NEXT hands back an unpaired surrogate as it is, and the unchecked append below would
    // encode it as ill-formed UTF-8.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    char bytes[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace deskhand
