#pragma once
// User-perceived characters (extended grapheme clusters) and full Unicode
// lower-casing, for cutting names and values and for role and action names.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace deskhand {

// Reusable: making a break iterator costs far more than using one, so a walk
// makes one cutter and keeps it for all its nodes. Not thread-safe.
class GraphemeCutter {
 public:
  GraphemeCutter();
  ~GraphemeCutter();
  GraphemeCutter(const GraphemeCutter&) = delete;
  GraphemeCutter& operator=(const GraphemeCutter&) = delete;

  // The first `count` characters (all of the text when it has fewer).
  std::string_view prefix(std::string_view text, std::size_t count);
  // The text without its first `count` characters.
  std::string_view dropPrefix(std::string_view text, std::size_t count);

 private:
  // Byte offset just after the first `count` characters.
  std::size_t offsetAfter(std::string_view text, std::size_t count);
  std::unique_ptr<icu::BreakIterator> iterator_;
};

std::string unicodeLowercase(std::string_view text);

// Loads the Unicode data the helpers above use. ICU loads it lazily, once,
// the first time it is needed: done at start, before any worker thread
// exists, that cost stays off the first request, and the one-time set-up
// (behind atomics the thread sanitizer cannot see into an uninstrumented
// library) happens before any thread could race it.
void loadUnicodeData();

// True when the text is exactly one user-perceived character.
bool isOneCharacter(std::string_view text);

// A role or action name as the host sees it: without its first two
// characters ("AXButton" gives "button"), lower-cased.
std::string shortName(GraphemeCutter& cutter, std::string_view name);

}  // namespace deskhand
