#include "server/request_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "server/json_writer.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

// What a number beyond the range of a double is rewritten to before the JSON
// reader sees the line: zero to the reader, infinity to us. A line that
// carries these very texts gets a plain zero instead, so they are never
// mistaken for one another.
constexpr std::string_view kPlusInfinity = "0e+999999999";
constexpr std::string_view kMinusInfinity = "-0e+999999999";
constexpr std::string_view kReplacement = "\\ufffd";
constexpr std::size_t kNone = std::string_view::npos;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or -1.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    int h = hexValue(text[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// Copies the string token that starts at text[i] (a quote), writing each
// escaped lone surrogate as \ufffd. `key`, when given, receives the text's
// ASCII characters (anything else as 0x80, enough to compare with "id").
// Gives the index after the closing quote, or kNone when the string does not end.
std::size_t copyString(std::string_view text, std::size_t i, std::string& out, std::string* key) {
  out.push_back('"');
  std::size_t j = i + 1;
  while (j < text.size()) {
    char c = text[j];
    if (c == '"') {
      out.push_back(c);
      return j + 1;
    }
    if (c != '\\') {
      // The run up to the next quote or escape, in one piece.
      std::size_t end = j + 1;
      while (end < text.size() && text[end] != '"' && text[end] != '\\') ++end;
      out.append(text.substr(j, end - j));
      if (key) key->append(text.substr(j, end - j));
      j = end;
      continue;
    }
    long unit = escapedUnit(text, j);
    if (unit < 0) {  // a short escape (or a malformed one, which the reader refuses)
      out.append(text.substr(j, 2));
      if (key && j + 1 < text.size()) key->push_back(text[j + 1]);
      j += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = escapedUnit(text, j + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(j, 12));
        if (key) key->push_back('\x80');
        j += 12;
        continue;
      }
      out.append(kReplacement);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append(kReplacement);
    } else {
      out.append(text.substr(j, 6));
    }
    if (key) key->push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
    j += 6;
  }
  return kNone;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i == t.size()) return false;
  if (t[i] == '0') {
    ++i;
  } else if (isDigit(t[i])) {
    while (i < t.size() && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    std::size_t start = ++i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == start) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t start = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == start) return false;
  }
  return i == t.size();
}

// True when a JSON number is too large in magnitude for a double (a number
// too small for one reads as zero, as the reader already does).
bool overflows(std::string_view t) {
  // No exponent and fewer digits than the largest double has: it fits (the
  // common case, an id or a coordinate, needs no conversion).
  if (t.size() < 300 && t.find_first_of("eE") == std::string_view::npos) return false;
  // strtod rather than from_chars: not every standard library has the
  // floating-point from_chars yet. The helper never changes the C locale, so
  // the decimal point is '.'.
  const std::string text(t);
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  if (errno != ERANGE && std::isfinite(value)) return false;
  // Out of range: over- or underflow, told apart by the decimal exponent of
  // the first significant digit.
  std::size_t i = t[0] == '-' ? 1 : 0;
  long long order = -1;
  bool significant = false;
  for (; i < t.size() && isDigit(t[i]); ++i) {
    if (significant) ++order;
    else if (t[i] != '0') significant = true, order = 0;
  }
  if (i < t.size() && t[i] == '.') {
    long long zeros = 0;
    for (++i; i < t.size() && isDigit(t[i]); ++i) {
      if (significant) continue;
      if (t[i] != '0') significant = true, order = -(zeros + 1);
      else ++zeros;
    }
  }
  if (!significant) return false;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    for (; i < t.size(); ++i) exponent = std::min<long long>(exponent * 10 + (t[i] - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  return order + exponent > 0;
}

// The number token at text[i]: what the reader gets for it.
std::size_t copyNumber(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i;
  while (j < text.size() && (isDigit(text[j]) || text[j] == '-' || text[j] == '+' || text[j] == '.' ||
                             text[j] == 'e' || text[j] == 'E'))
    ++j;
  std::string_view token = text.substr(i, j - i);
  if (!isJsonNumber(token)) {
    out.append(token);  // the reader refuses it
  } else if (token == kPlusInfinity || token == kMinusInfinity) {
    out.append("0");
  } else if (overflows(token)) {
    out.append(token[0] == '-' ? kMinusInfinity : kPlusInfinity);
  } else {
    out.append(token);
  }
  return j;
}

// The JSON text without the blanks between tokens (and lone surrogates
// replaced), for echoing a value written across blanks on one line.
std::string compact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      std::size_t end = copyString(text, i, out, nullptr);
      if (end == kNone) break;
      i = end;
    } else {
      if (!isSpace(text[i])) out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

// The reader's own tree builder, except that the rewritten overflowing
// numbers become infinities.
class Builder {
 public:
  explicit Builder(json& result) : dom_(result, false) {}
  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    if (text == kPlusInfinity) v = std::numeric_limits<double>::infinity();
    if (text == kMinusInfinity) v = -std::numeric_limits<double>::infinity();
    return dom_.number_float(v, text);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return dom_.start_object(n); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }
  bool errored() const { return dom_.is_errored(); }

 private:
  nlohmann::detail::json_sax_dom_parser<json> dom_;
};


// The reader skips a byte-order mark that starts its input, and stops at a
// NUL byte as at the end of its input; the scans must see the same text. A
// NUL can stand nowhere in JSON text (not even in a string), so a line with
// one is not one JSON value, whatever follows it. False for such a line.
bool readerText(std::string_view& line) {
  if (line.find('\0') != std::string_view::npos) return false;
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  return true;
}

}  // namespace

std::optional<std::string> nestedMemberText(std::string_view line, std::string_view outer, std::string_view inner) {
  if (!readerText(line)) return std::nullopt;
  // The containers open at the first two levels of nesting.
  struct Level {
    bool object = false;
    bool expectingKey = false;
    std::string key;
    std::size_t valueStart = kNone;
  };
  Level levels[2];
  std::size_t depth = 0, start = kNone, end = kNone;
  auto endValue = [&](std::size_t at) {
    Level& l = levels[depth - 1];
    if (depth == 2 && levels[0].key == outer && l.object && l.key == inner && l.valueStart != kNone)
      start = l.valueStart, end = at;
    l.valueStart = kNone;
  };
  std::string scratch;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') {
      Level* l = depth >= 1 && depth <= 2 ? &levels[depth - 1] : nullptr;
      std::string key;
      bool isKey = l != nullptr && l->object && l->expectingKey;
      std::size_t next = copyString(line, i, scratch, isKey ? &key : nullptr);
      scratch.clear();
      if (next == kNone) return std::nullopt;
      if (isKey) {
        l->key = std::move(key);
        l->expectingKey = false;
        // A repeated member replaces the one before, all of it.
        if (depth == 1 && l->key == outer) start = end = kNone;
      }
      i = next;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        if (depth < 2) levels[depth] = Level{c == '{', c == '{', {}, kNone};
        ++depth;
        break;
      case '}':
      case ']':
        if (depth >= 1 && depth <= 2) endValue(i);
        if (depth > 0) --depth;
        break;
      case ',':
        if (depth >= 1 && depth <= 2) {
          endValue(i);
          levels[depth - 1].expectingKey = levels[depth - 1].object;
        }
        break;
      case ':':
        if (depth >= 1 && depth <= 2) levels[depth - 1].valueStart = i + 1;
        break;
      default: break;
    }
    ++i;
  }
  if (start == kNone) return std::nullopt;
  return compact(line.substr(start, end - start));
}

std::optional<ParsedLine> parseRequestLine(std::string_view line) {
  if (!readerText(line)) return std::nullopt;
  // One pass rewrites what the reader would refuse and finds where the
  // top-level object's "id" member's value stands.
  std::string text;
  text.reserve(line.size() + 16);
  std::size_t depth = 0;
  bool topIsObject = false, expectingKey = false, keyIsId = false;
  std::size_t valueStart = kNone, idStart = kNone, idEnd = kNone;
  auto endValue = [&](std::size_t at) {
    if (keyIsId && valueStart != kNone) idStart = valueStart, idEnd = at;
    valueStart = kNone;
    keyIsId = false;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      std::string key;
      bool isKey = depth == 1 && topIsObject && expectingKey;
      std::size_t end = copyString(line, i, text, isKey ? &key : nullptr);
      if (end == kNone) return std::nullopt;  // an unterminated string: not JSON
      if (isKey) {
        keyIsId = key == "id";
        expectingKey = false;
      }
      i = end;
      continue;
    }
    if (c == '-' || isDigit(c)) {
      i = copyNumber(line, i, text);
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        if (depth == 0 && text.find_first_not_of(" \t\r\n") == kNone) {
          topIsObject = c == '{';
          expectingKey = true;
        }
        ++depth;
        break;
      case '}':
      case ']':
        if (depth == 1) endValue(i);
        if (depth > 0) --depth;
        break;
      case ',':
        if (depth == 1) {
          endValue(i);
          expectingKey = true;
        }
        break;
      case ':':
        if (depth == 1) valueStart = i + 1;
        break;
      default: break;
    }
    text.push_back(c);
    ++i;
  }

  ParsedLine parsed;
  Builder builder(parsed.value);
  if (!json::sax_parse(text, &builder) || builder.errored()) return std::nullopt;
  if (parsed.value.is_object()) {
    if (auto id = parsed.value.find("id"); id != parsed.value.end()) {
      if (idStart != kNone) {
        parsed.idText = compact(line.substr(idStart, idEnd - idStart));
      } else {
        std::string written;  // not expected: the scan finds every id the reader does
        parsed.idText = appendJson(*id, written) ? written : "null";
      }
    }
  }
  return parsed;
}

}  // namespace deskhand
