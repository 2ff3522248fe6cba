/*
 * Serialises a JSON value by walking its tree with an explicit stack that holds one frame per open
 * container, appending to the caller's string as it goes. Object keys and string values take the
 * same path: UTF-8 repair first, then escaping. A scalar that cannot be written ends the walk at
 * once, and what was appended before it stays.
 */
#include "server/json_writer.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "text/utf8.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

void appendEscaped(std::string_view text, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the current run of characters copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up stay in the run, so multi-byte characters are copied unchanged.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // For a"b the quote at i = 1 flushes a and sets run to 2; b goes out with the append after the
    // loop.
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

template <typename T>
void appendNumber(T value, std::string& out) {
  // Room for the longest result, so ec needs no check: a 64-bit integer takes at most 20
  // characters, a shortest-form double 24.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// Writes a scalar, or opens a container (its first bracket). Gives false for
// what JSON cannot carry.
bool appendScalar(const json& v, std::string& out) {
  switch (v.type()) {
    case json::value_t::null: out.append("null"); return true;
    case json::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); return true;
    case json::value_t::number_integer: appendNumber(v.get<std::int64_t>(), out); return true;
    case json::value_t::number_unsigned: appendNumber(v.get<std::uint64_t>(), out); return true;
    case json::value_t::number_float: {
      double d = v.get<double>();
      if (!std::isfinite(d)) return false;
      appendNumber(d, out);
      return true;
    }
    case json::value_t::string: appendJsonString(*v.get_ptr<const std::string*>(), out); return true;
    default: return false;
  }
}

struct Frame {
  const json* container;
  // The child to write next; it equals cbegin() only before the first one, which decides the
  // comma.
  json::const_iterator next;
};

}  // namespace

void appendJsonString(std::string_view text, std::string& out) {
  std::string replaced;
  if (replaceInvalidUtf8(text, replaced)) {
    appendEscaped(replaced, out);
  } else {
    appendEscaped(text, out);
  }
}

bool appendJson(const json& value, std::string& out) {
  std::vector<Frame> stack;
  const json* current = &value;
  for (;;) {
    if (current != nullptr) {
      if (current->is_object() || current->is_array()) {
        bool object = current->is_object();
        out.push_back(object ? '{' : '[');
        stack.push_back(Frame{current, current->cbegin()});
      } else if (!appendScalar(*current, out)) {
        return false;
      }
      // Null means no value is waiting, so the top frame decides what follows.
      current = nullptr;
    }
    if (stack.empty()) return true;
    Frame& top = stack.back();
    bool object = top.container->is_object();
    if (top.next == top.container->cend()) {
      out.push_back(object ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (top.next != top.container->cbegin()) out.push_back(',');
    if (object) {
      appendJsonString(top.next.key(), out);
      out.push_back(':');
    }
    current = &*top.next;
    // Advance before the child is visited: opening it may reallocate the stack and invalidate top,
    // and when it closes this frame must already stand at the sibling.
    ++top.next;
  }
}

}  // namespace deskhand
