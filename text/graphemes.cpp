/*
 * Cuts UTF-8 text between user-perceived characters and lower-cases it. Both prefix and dropPrefix
 * get a byte offset from offsetAfter, which counts bytes for simple ASCII and walks an ICU break
 * iterator for the rest. The iterator is built once per cutter and pointed at a new text on each
 * such walk, so one cutter serves one call at a time. The views returned point into the caller's
 * text and live no longer than it does.
 */
#include "text/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace deskhand {

namespace {

// In ASCII every byte is one character, except that CR LF is one.
bool plainAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
  return true;
}

}  // namespace

GraphemeCutter::GraphemeCutter() {
  UErrorCode status = U_ZERO_ERROR;
  iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // A null iterator marks the failure, and offsetAfter then counts bytes.
  if (U_FAILURE(status)) iterator_.reset();
}

GraphemeCutter::~GraphemeCutter() = default;

std::size_t GraphemeCutter::offsetAfter(std::string_view text, std::size_t count) {
  if (count == 0) return 0;
  if (plainAscii(text)) return std::min(count, text.size());
  if (!iterator_) return std::min(count, text.size());
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::min(count, text.size());
  iterator_->setText(ut, status);
  std::size_t offset = text.size();
  if (U_SUCCESS(status)) {
    int32_t pos = iterator_->first();
    // Positions are byte offsets, since the iterator reads UTF-8 directly. For "e" plus a
    // combining acute (U+0301) plus "x" and a count of 1, first() gives 0 and next() gives 3.
    // Running out of text gives DONE, which leaves the offset at the full size.
    for (std::size_t i = 0; i < count && pos != icu::BreakIterator::DONE; ++i) pos = iterator_->next();
    if (pos != icu::BreakIterator::DONE) offset = static_cast<std::size_t>(pos);
  }
  // Leave the iterator holding no pointer into the caller's text.
  icu::UnicodeString empty;
  iterator_->setText(empty);
  utext_close(ut);
  return offset;
}

std::string_view GraphemeCutter::prefix(std::string_view text, std::size_t count) {
  if (text.size() <= count) return text;  // never more characters than bytes
  return text.substr(0, offsetAfter(text, count));
}

std::string_view GraphemeCutter::dropPrefix(std::string_view text, std::size_t count) {
  // The offset never exceeds the size, so substr cannot throw.
  return text.substr(offsetAfter(text, count));
}

bool isOneCharacter(std::string_view text) {
  // Empty text must go first: its prefix is as long as itself and would pass the comparison.
  if (text.empty()) return false;
  GraphemeCutter cutter;
  return cutter.prefix(text, 1).size() == text.size();
}

void loadUnicodeData() {
  GraphemeCutter cutter;
  // The sample must not be ASCII, or the shortcuts would return before ICU does the work.
  cutter.prefix("é", 1);
  unicodeLowercase("É");
  isOneCharacter("é");
}

std::string unicodeLowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale gives the same result under every system language: "I" becomes "i" even where
  // Turkish is set.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string shortName(GraphemeCutter& cutter, std::string_view name) {
  return unicodeLowercase(cutter.dropPrefix(name, 2));
}

}  // namespace deskhand
