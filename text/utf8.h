#pragma once
#include <string>
#include <string_view>

namespace deskhand {

// Replaces every ill-formed UTF-8 sequence (each maximal ill-formed subpart) by
// U+FFFD. Returns false and leaves `out` untouched when the text is already valid.
bool replaceInvalidUtf8(std::string_view text, std::string& out);

// The same, always giving a valid copy.
std::string validUtf8(std::string_view text);

// UTF-16 text (as platforms hand it over) in UTF-8; an unpaired surrogate
// becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace deskhand
