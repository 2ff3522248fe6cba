#include "server/request_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "server/json_writer.h"
#include "text/utf8.h"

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

// The text handed on: the source itself for as long as it comes through
// unchanged, and a copy only from the first byte rewritten. A request line may
// carry a text of many megabytes (a clipboard write); most carry nothing to
// rewrite, and then the line is read where it is.
class Output {
 public:
  explicit Output(std::string_view source) : source_(source) {}
  // The next `n` bytes of the source, as they are.
  void keep(std::size_t n) {
    n = std::min(n, source_.size() - at_);
    if (copied_) text_.append(source_.substr(at_, n));
    at_ += n;
  }
  // The next `n` bytes of the source, written as `with`.
  void replace(std::size_t n, std::string_view with) {
    if (!copied_) {
      // No room for the whole source: its long texts never come here.
      text_.assign(source_.substr(0, at_));
      copied_ = true;
    }
    text_.append(with);
    at_ += std::min(n, source_.size() - at_);
  }
  std::string_view text() const { return copied_ ? std::string_view(text_) : source_.substr(0, at_); }

 private:
  std::string_view source_;
  std::size_t at_ = 0;  // how much of the source has been handed on
  bool copied_ = false;
  std::string text_;
};

// Hands on the string token that starts at text[i] (a quote), writing each
// escaped lone surrogate as \ufffd. `key`, when given, receives the text's
// ASCII characters (anything else as 0x80, enough to compare with "id").
// Gives the index after the closing quote, or kNone when the string does not end.
std::size_t copyString(std::string_view text, std::size_t i, Output& out, std::string* key) {
  out.keep(1);
  std::size_t j = i + 1;
  while (j < text.size()) {
    char c = text[j];
    if (c == '"') {
      out.keep(1);
      return j + 1;
    }
    if (c != '\\') {
      // The run up to the next quote or escape, in one piece.
      std::size_t end = j + 1;
      while (end < text.size() && text[end] != '"' && text[end] != '\\') ++end;
      out.keep(end - j);
      if (key) key->append(text.substr(j, end - j));
      j = end;
      continue;
    }
    long unit = escapedUnit(text, j);
    if (unit < 0) {  // a short escape (or a malformed one, which the reader refuses)
      out.keep(2);
      if (key && j + 1 < text.size()) key->push_back(text[j + 1]);
      j += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = escapedUnit(text, j + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.keep(12);
        if (key) key->push_back('\x80');
        j += 12;
        continue;
      }
      out.replace(6, kReplacement);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.replace(6, kReplacement);
    } else {
      out.keep(6);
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

// A string token at least this long is read here, not by the reader: the
// reader gathers a text twice over (the text, and the token as written for
// its messages), and a request may carry a text of many megabytes (a
// clipboard write).
constexpr std::size_t kLargeString = 64 * 1024;

// The index after the closing quote of the string token at text[i], or kNone.
std::size_t stringEnd(std::string_view text, std::size_t i) {
  std::size_t j = i + 1;
  for (;;) {
    j = text.find_first_of("\\\"", j);
    if (j == kNone) return kNone;
    if (text[j] == '"') return j + 1;
    j += 2;
  }
}

std::size_t appendUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// A JSON string's body (between its quotes, valid UTF-8) as the reader
// reads it once lone surrogates are rewritten: each piece to `emit`; false
// where the reader refuses it (a control character, an unknown escape).
template <class Emit>
bool unescape(std::string_view body, Emit&& emit) {
  std::size_t j = 0;
  while (j < body.size()) {
    std::size_t run = j;
    while (run < body.size() && body[run] != '\\' && static_cast<unsigned char>(body[run]) >= 0x20) ++run;
    if (run > j) {
      emit(body.substr(j, run - j));
      j = run;
      continue;
    }
    if (body[j] != '\\' || j + 1 >= body.size()) return false;
    const char e = body[j + 1];
    char one = 0;
    switch (e) {
      case '"': one = '"'; break;
      case '\\': one = '\\'; break;
      case '/': one = '/'; break;
      case 'b': one = '\b'; break;
      case 'f': one = '\f'; break;
      case 'n': one = '\n'; break;
      case 'r': one = '\r'; break;
      case 't': one = '\t'; break;
      case 'u': break;
      default: return false;
    }
    if (e != 'u') {
      emit(std::string_view(&one, 1));
      j += 2;
      continue;
    }
    const long unit = escapedUnit(body, j);
    if (unit < 0) return false;
    j += 6;
    auto cp = static_cast<std::uint32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escapedUnit(body, j);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<std::uint32_t>(low - 0xDC00);
        j += 6;
      } else {
        cp = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char utf8[4];
    emit(std::string_view(utf8, appendUtf8(cp, utf8)));
  }
  return true;
}

// The text of a long string token, read into a string of its own size; none
// where the reader would refuse it, for the reader to say so.
std::optional<std::string> readLargeString(std::string_view token) {
  const std::string_view body = token.substr(1, token.size() - 2);
  std::string repaired;
  if (replaceInvalidUtf8(body, repaired)) return std::nullopt;  // not for here: the reader refuses it
  std::size_t size = 0;
  if (!unescape(body, [&](std::string_view piece) { size += piece.size(); })) return std::nullopt;
  std::string text;
  text.reserve(size);
  unescape(body, [&](std::string_view piece) { text.append(piece); });
  return text;
}

// The number token at text[i]: what the reader gets for it.
std::size_t copyNumber(std::string_view text, std::size_t i, Output& out) {
  std::size_t j = i;
  while (j < text.size() && (isDigit(text[j]) || text[j] == '-' || text[j] == '+' || text[j] == '.' ||
                             text[j] == 'e' || text[j] == 'E'))
    ++j;
  std::string_view token = text.substr(i, j - i);
  if (!isJsonNumber(token)) {
    out.keep(token.size());  // the reader refuses it
  } else if (token == kPlusInfinity || token == kMinusInfinity) {
    out.replace(token.size(), "0");
  } else if (overflows(token)) {
    out.replace(token.size(), token[0] == '-' ? kMinusInfinity : kPlusInfinity);
  } else {
    out.keep(token.size());
  }
  return j;
}

// The JSON text without the blanks between tokens (and lone surrogates
// replaced), for echoing a value written across blanks on one line.
std::string compact(std::string_view text) {
  Output out(text);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      std::size_t end = copyString(text, i, out, nullptr);
      if (end == kNone) break;
      i = end;
    } else {
      if (isSpace(text[i])) out.replace(1, {});
      else out.keep(1);
      ++i;
    }
  }
  return std::string(out.text());
}

// The reader's tree, built as its own builder builds it, except that the
// rewritten overflowing numbers become infinities and that the reader's texts
// are moved into the tree, never copied: a request may carry a text of many
// megabytes (a clipboard write).
class Builder {
 public:
  // The texts read before the reader, each handed over for the string
  // token it stands for (counted in order, keys included).
  struct Large {
    std::vector<std::string> texts;
    std::vector<std::size_t> tokens;
  };
  Builder(json& result, Large& large) : root_(result), large_(large) {}
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    if (text == kPlusInfinity) v = std::numeric_limits<double>::infinity();
    if (text == kMinusInfinity) v = -std::numeric_limits<double>::infinity();
    return put(v);
  }
  bool string(json::string_t& v) { return put(std::move(taken(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  // A repeated member replaces the one before, as the reader's builder has it.
  bool key(json::string_t& v) {
    member_ = &(*open_.back())[std::move(taken(v))];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    errored_ = true;
    return false;
  }
  bool errored() const { return errored_; }

 private:
  // Where a value goes: the root, the end of the open array, or the member
  // just named. Only the innermost container grows, so the pointers to those
  // that hold it stay valid.
  json* place(json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& inner = *open_.back();
    if (inner.is_array()) {
      inner.push_back(std::move(v));
      return &inner.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  bool put(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // The reader's text of the next string token, or the one read before it.
  json::string_t& taken(json::string_t& v) {
    const std::size_t token = strings_++;
    if (next_ < large_.tokens.size() && large_.tokens[next_] == token) return large_.texts[next_++];
    return v;
  }

  json& root_;
  Large& large_;
  std::size_t strings_ = 0, next_ = 0;
  std::vector<json*> open_;  // the containers not yet closed, outermost first
  json* member_ = nullptr;
  bool errored_ = false;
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
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') {
      Level* l = depth >= 1 && depth <= 2 ? &levels[depth - 1] : nullptr;
      std::string key;
      bool isKey = l != nullptr && l->object && l->expectingKey;
      Output scratch(line.substr(i));  // only the key is wanted
      std::size_t next = copyString(line, i, scratch, isKey ? &key : nullptr);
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
  Output text(line);
  std::size_t depth = 0;
  bool topIsObject = false, expectingKey = false, keyIsId = false;
  std::size_t valueStart = kNone, idStart = kNone, idEnd = kNone;
  Builder::Large large;
  std::size_t strings = 0;  // string tokens so far
  auto endValue = [&](std::size_t at) {
    if (keyIsId && valueStart != kNone) idStart = valueStart, idEnd = at;
    valueStart = kNone;
    keyIsId = false;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      bool isKey = depth == 1 && topIsObject && expectingKey;
      const std::size_t token = strings++;
      if (std::size_t end = stringEnd(line, i); end != kNone && end - i >= kLargeString) {
        if (auto read = readLargeString(line.substr(i, end - i))) {
          large.texts.push_back(std::move(*read));
          large.tokens.push_back(token);
          text.replace(end - i, "\"\"");  // the reader gets an empty string in its place
          if (isKey) {
            keyIsId = false;
            expectingKey = false;
          }
          i = end;
          continue;
        }
      }
      std::string key;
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
        if (depth == 0 && text.text().find_first_not_of(" \t\r\n") == kNone) {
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
    text.keep(1);
    ++i;
  }

  ParsedLine parsed;
  Builder builder(parsed.value, large);
  if (!json::sax_parse(text.text(), &builder) || builder.errored()) return std::nullopt;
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
