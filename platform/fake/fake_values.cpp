#include <cmath>
#include <stdexcept>

#include "platform/fake/fake_world.h"
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "platform/fake/fake_element_handle.h"

namespace deskhand::fake {

using json = nlohmann::json;

namespace {

std::pair<double, double> pairOf(const json& j, const char* what) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
    throw std::runtime_error(std::string(what) + " needs [a, b] with two numbers");
  return {j[0].get<double>(), j[1].get<double>()};
}

}  // namespace

Value valueFromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::boolean: return Value::boolean(j.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return Value::numeric(j.get<double>());
    case json::value_t::string: return Value::string(j.get<std::string>());
    case json::value_t::array: {
      std::vector<Value> items;
      items.reserve(j.size());
      for (const auto& e : j) items.push_back(valueFromJson(e));
      return Value::listOf(std::move(items));
    }
    case json::value_t::object: {
      if (j.size() == 1) {
        auto first = j.begin();
        const std::string& key = first.key();
        const json& inner = first.value();
        if (key == "$point") {
          auto [x, y] = pairOf(inner, "$point");
          return Value::ofPoint({x, y});
        }
        if (key == "$size") {
          auto [w, h] = pairOf(inner, "$size");
          return Value::ofSize({w, h});
        }
        if (key == "$number") {
          // Numbers JSON cannot write: "nan", "inf", "-inf".
          std::string t = inner.get<std::string>();
          if (t == "nan") return Value::numeric(std::nan(""));
          if (t == "inf") return Value::numeric(INFINITY);
          if (t == "-inf") return Value::numeric(-INFINITY);
          throw std::runtime_error("$number takes \"nan\", \"inf\" or \"-inf\"");
        }
        if (key == "$ref") {
          if (!inner.is_string()) throw std::runtime_error("$ref takes an element id");
          return Value::of(std::make_shared<FakeElementHandle>(nullptr, inner.get<std::string>()));
        }
        if (key == "$other") return Value::other(inner.is_string() ? inner.get<std::string>() : "other");
      }
      std::vector<platform::DictionaryEntry> entries;
      for (const auto& [k, v] : j.items()) entries.push_back({k, valueFromJson(v)});
      return Value::dict(std::move(entries));
    }
    default: return Value::other("null");
  }
}

json valueToJson(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Boolean: return v.number != 0;
    case Value::Kind::Number:
      if (!std::isfinite(v.number)) return json{{"$number", std::isnan(v.number) ? "nan" : v.number > 0 ? "inf" : "-inf"}};
      return v.number;
    case Value::Kind::Text: return v.text;
    case Value::Kind::Element: {
      auto h = std::dynamic_pointer_cast<const FakeElementHandle>(v.element);
      return json{{"$ref", h ? h->id : std::string("?")}};
    }
    case Value::Kind::List: {
      json a = json::array();
      for (const auto& e : v.list) a.push_back(valueToJson(e));
      return a;
    }
    case Value::Kind::Dictionary: {
      json o = json::object();
      for (const auto& [k, e] : v.dictionary) o[k] = valueToJson(e);
      return o;
    }
    case Value::Kind::Point: return json{{"$point", {v.point.x, v.point.y}}};
    case Value::Kind::Size: return json{{"$size", {v.size.width, v.size.height}}};
    case Value::Kind::Other: return json{{"$other", v.text}};
  }
  return nullptr;
}

json eventToJson(const platform::Event& e) {
  json j;
  switch (e.kind) {
    case platform::Event::Kind::Mouse:
      j["kind"] = "mouse";
      j["location"] = {e.location.x, e.location.y};
      j["button"] = e.button;
      break;
    case platform::Event::Kind::Keyboard:
      j["kind"] = "keyboard";
      j["keyCode"] = e.keyCode;
      j["keyDown"] = e.keyDown;
      if (!e.unicodeText.empty()) {
        json units = json::array();
        for (char16_t u : e.unicodeText) units.push_back(static_cast<int>(u));
        j["unicode"] = units;
      }
      break;
    case platform::Event::Kind::ScrollWheel:
      j["kind"] = "scroll";
      j["location"] = {e.location.x, e.location.y};
      j["unit"] = e.scrollUnit;
      j["wheelCount"] = e.wheelCount;
      j["wheels"] = {e.wheel1, e.wheel2, e.wheel3};
      break;
  }
  j["type"] = e.type;
  j["fromSource"] = e.fromSource;
  if (e.flags) j["flags"] = *e.flags;
  json fields = json::object();
  for (const auto& [field, value] : e.integerFields) fields[std::to_string(field)] = value;
  j["fields"] = fields;
  return j;
}

}  // namespace deskhand::fake
