/*
 * Checks a JSON value against a schema by walking the two together. The constructor copies the
 * schema and has learn go through it once, so a keyword or pattern that check could not apply
 * throws at once instead of being passed over later. After that problem calls check, which
 * descends through properties and items, building the path of the argument as it goes. The first
 * problem found ends the walk and is handed up unchanged as the answer; nothing in the object
 * changes, so one checker serves many calls.
 */
#include "mcp/argument_check.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <set>
#include <stdexcept>

namespace deskhand::mcp {

using json = nlohmann::json;

namespace {

// Each keyword here is applied by check, except description, which has no effect. One added here
// alone would be accepted by learn and then not enforced.
const std::set<std::string, std::less<>> kKeywords = {"type",    "properties", "required", "additionalProperties",
                                                      "enum",    "items",      "minimum",  "maximum",
                                                      "pattern", "description"};

bool isInteger(const json& v) {
  if (v.is_number_integer()) return true;
  // JSON Schema counts 3.0 as an integer: the value matters, not its spelling.
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  // Infinity equals its own floor, so without the finite test it would pass as an integer.
  return std::isfinite(d) && d == std::floor(d);
}

// An integer also fits "number". A type name not listed here fits no value, and learn does not
// check type names, so a misspelt one shows up as a refusal of the argument.
bool hasType(const json& v, const std::string& type) {
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  if (type == "boolean") return v.is_boolean();
  if (type == "number") return v.is_number();
  if (type == "integer") return isInteger(v);
  if (type == "null") return v.is_null();
  return false;
}

std::string typeName(const json& v) {
  // Numbers come first because the JSON library keeps signed, unsigned and floating ones as
  // separate kinds. 3.0 is called an integer here too, in step with isInteger.
  if (v.is_number()) return isInteger(v) ? "an integer" : "a number";
  switch (v.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::null: return "null";
    default: return "a value of another kind";
  }
}

// What the schema asks for, as a model would read it.
std::string wanted(const json& type) {
  auto one = [](const std::string& t) {
    if (t == "integer") return std::string("an integer");
    if (t == "array") return std::string("a list");
    if (t == "object") return std::string("an object");
    return "a " + t;
  };
  if (type.is_string()) return one(type.get<std::string>());
  std::string out;
  for (std::size_t i = 0; i < type.size(); ++i) {
    // The last name is joined by "or", those before it by commas: ["string", "integer", "null"]
    // gives "a string, an integer or a null".
    if (i > 0) out += i + 1 == type.size() ? " or " : ", ";
    out += one(type[i].get<std::string>());
  }
  return out;
}

// A value as written, cut short; a list or an object only by its kind (one
// nested very deep would recurse to be written).
std::string shown(const json& v) {
  if (v.is_array()) return "[...]";
  if (v.is_object()) return "{...}";
  // With the default handler dump throws on invalid UTF-8; replace puts a substitute character
  // there, so reporting a bad value cannot itself fail on it.
  std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
  // The limit is in bytes, quotes included: a text of 61 becomes its first 57 and three dots, 60
  // in all.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// The characters a pattern of the form ^[a-b]+$ allows.
std::optional<std::pair<char, char>> classRange(const std::string& pattern) {
  // In ^[0-9]+$ the two ends of the range stand at 2 and 4, the dash at 3, and the closing "]+$"
  // fills 5 to 7, eight characters in all.
  if (pattern.size() != 8 || pattern.compare(0, 2, "^[") != 0 || pattern[3] != '-' || pattern.compare(5, 3, "]+$") != 0)
    return std::nullopt;
  return std::pair{pattern[2], pattern[4]};
}

std::string child(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }

}  // namespace

ArgumentCheck::ArgumentCheck(const json& schema) : schema_(schema) { learn(schema_); }

// Throws on the first thing not understood, at whatever depth it stands.
void ArgumentCheck::learn(const json& schema) {
  if (!schema.is_object()) throw std::invalid_argument("a schema is an object");
  for (const auto& [key, value] : schema.items()) {
    if (!kKeywords.contains(key)) throw std::invalid_argument("schema keyword not understood: " + key);
    if (key == "additionalProperties" && value != false)
      throw std::invalid_argument("additionalProperties is false or absent");
  }
  // check dereferences the result of classRange without a test, and relies on this refusal.
  if (auto p = schema.find("pattern"); p != schema.end() && !classRange(p->get<std::string>()))
    throw std::invalid_argument("pattern not understood: " + p->dump());
  // The keys under properties are argument names, not keywords, so just their values are learned:
  // an argument may be called "pattern" or "items".
  if (auto props = schema.find("properties"); props != schema.end())
    for (const auto& [key, sub] : props->items()) learn(sub);
  if (auto items = schema.find("items"); items != schema.end()) learn(*items);
}

std::optional<std::string> ArgumentCheck::problem(const json& arguments) const {
  if (!arguments.is_object()) return "the arguments are " + typeName(arguments) + ", not an object";
  return check(schema_, arguments, "");
}

// The recursion follows the schema: a member or element without a schema of its own is not
// entered, so deep nesting in the value alone costs no stack here.
std::optional<std::string> ArgumentCheck::check(const json& schema, const json& value, const std::string& where) const {
  auto fault = [&](const std::string& what) { return where + ": " + what; };
  if (auto type = schema.find("type"); type != schema.end()) {
    bool fits = false;
    if (type->is_string()) {
      fits = hasType(value, type->get<std::string>());
    } else {
      for (const auto& t : *type) fits = fits || hasType(value, t.get<std::string>());
    }
    if (!fits) return fault(typeName(value) + " (" + shown(value) + ") where " + wanted(*type) + " is wanted");
  }
  if (auto choices = schema.find("enum"); choices != schema.end()) {
    bool found = false;
    // JSON equality compares numbers by value, so 1.0 matches a choice of 1.
    for (const auto& c : *choices) found = found || c == value;
    if (!found) {
      std::string list;
      for (const auto& c : *choices) list += (list.empty() ? "" : ", ") + c.dump();
      return fault(shown(value) + " is not one of " + list);
    }
  }
  if (value.is_number()) {
    // Both bounds are themselves allowed: with a minimum of 0, 0 passes and -1 is refused.
    double d = value.get<double>();
    if (auto m = schema.find("minimum"); m != schema.end() && d < m->get<double>())
      return fault(shown(value) + " is below the least allowed, " + m->dump());
    if (auto m = schema.find("maximum"); m != schema.end() && d > m->get<double>())
      return fault(shown(value) + " is above the most allowed, " + m->dump());
  }
  if (value.is_string()) {
    if (auto p = schema.find("pattern"); p != schema.end()) {
      // Plain copies: the lambda below cannot capture a structured binding
      // in the clang the fuzzer is built with.
      const auto range = *classRange(p->get<std::string>());
      const char low = range.first, high = range.second;
      const std::string& text = value.get_ref<const std::string&>();
      // The + asks for at least one character, hence the test for empty text. For ^[0-9]+$, "42"
      // passes and "4a" does not.
      if (text.empty() || !std::all_of(text.begin(), text.end(), [low, high](char c) { return c >= low && c <= high; }))
        return fault(shown(value) + " does not have the form " + p->get<std::string>());
    }
  }
  if (value.is_object()) {
    auto props = schema.find("properties");
    // Missing arguments are looked for before unknown ones, so a required name that was misspelt
    // is reported as missing.
    if (auto req = schema.find("required"); req != schema.end())
      for (const auto& name : *req)
        if (!value.contains(name.get<std::string>())) return child(where, name.get<std::string>()) + ": missing";
    // Presence is enough, since learn lets no value but false through.
    const bool closed = schema.contains("additionalProperties");
    for (const auto& [key, sub] : value.items()) {
      const json* subSchema = nullptr;
      if (props != schema.end())
        if (auto s = props->find(key); s != props->end()) subSchema = &*s;
      if (subSchema == nullptr) {
        if (!closed) continue;
        std::string known;
        if (props != schema.end())
          for (const auto& [name, unused] : props->items()) known += (known.empty() ? "" : ", ") + name;
        return child(where, key) + ": not an argument of this tool" +
               (known.empty() ? std::string(" (it takes none)") : " (it takes " + known + ")");
      }
      if (auto bad = check(*subSchema, sub, child(where, key))) return bad;
    }
  }
  if (value.is_array()) {
    if (auto items = schema.find("items"); items != schema.end())
      for (std::size_t i = 0; i < value.size(); ++i)
        if (auto bad = check(*items, value[i], where + "[" + std::to_string(i) + "]")) return bad;
  }
  return std::nullopt;
}

}  // namespace deskhand::mcp
