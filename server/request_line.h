#pragma once
// Reading one request line: every line that is valid JSON text is read, and
// its "id" is kept as the host wrote it.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace deskhand {

struct ParsedLine {
  nlohmann::json value;
  // The compact JSON text of the top-level object's "id" member as the line
  // wrote it (the last one, when the member is repeated): echoed verbatim, so
  // an id no double can hold (a 128-bit integer, 1e400) comes back unchanged.
  // Absent when the value is not an object or has no "id".
  std::optional<std::string> idText;
};

// Parses a line of valid UTF-8. Gives none when the line is not JSON text.
// Two things that JSON text allows but a JSON reader commonly refuses are
// read, so the request is answered instead of dropped:
//  - a number beyond the range of a double reads as +/-infinity, which the
//    lenient parameter rules treat as any other number out of range;
//  - an escaped lone surrogate (half of a character cut in two) reads as
//    U+FFFD, as invalid UTF-8 bytes do.
std::optional<ParsedLine> parseRequestLine(std::string_view line);

// The compact JSON text of the member `inner` of the object that is the
// member `outer` of the top-level object, as the line wrote it (the last
// one, where members repeat), or none. For a line that parseRequestLine
// reads: a value nested in the request (the request a cancellation names)
// matched by its text, as the top-level id is.
std::optional<std::string> nestedMemberText(std::string_view line, std::string_view outer, std::string_view inner);

}  // namespace deskhand
