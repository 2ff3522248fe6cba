/*
 * Reads values out of JSON parameters and converts numbers and digit texts to fixed-width
 * integers. The lenient readers all go through member and answer absence or a wrong type with an
 * empty result, leaving the decision to the caller. The strict ones, allowOnly, requireWindowId
 * and boundedNumber, throw a HelperError instead. Pointers returned by the readers point into the
 * JSON object passed in, so it must outlive them and stay unchanged.
 */
#include "vocabulary/json_params.h"

#include <sstream>

#include "vocabulary/helper_error.h"

#include <cmath>
#include <limits>

namespace deskhand {

std::optional<double> num(const json* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case json::value_t::number_integer: return static_cast<double>(value->get<std::int64_t>());
    // Whole numbers above 2^53 may be rounded here, as a double cannot hold them all.
    case json::value_t::number_unsigned: return static_cast<double>(value->get<std::uint64_t>());
    case json::value_t::number_float: return value->get<double>();
    case json::value_t::boolean: return value->get<bool>() ? 1.0 : 0.0;
    default: return std::nullopt;
  }
}

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> readNumber(const json& object, std::string_view key) {
  return num(member(object, key));
}

const std::string* readText(const json& object, std::string_view key) {
  const json* m = member(object, key);
  return m != nullptr && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

const json* readObject(const json& object, std::string_view key) {
  const json* m = member(object, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

std::optional<bool> readBool(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_boolean()) return m->get<bool>();
  if (m->is_number()) {
    // The dereference needs no test, since num gives a value for every JSON number type. Other
    // numbers, such as 2 or 0.5, fall through to no value.
    double d = *num(m);
    if (d == 1.0) return true;
    if (d == 0.0) return false;
  }
  return std::nullopt;
}

json rectJSON(const platform::Rect& rect) {
  return json{{"x", rect.x}, {"y", rect.y}, {"w", rect.width}, {"h", rect.height}};
}

std::optional<platform::Rect> readRect(const json& object) {
  auto x = readNumber(object, "x"), y = readNumber(object, "y");
  auto w = readNumber(object, "w"), h = readNumber(object, "h");
  if (!x || !y || !w || !h) return std::nullopt;
  return platform::Rect{*x, *y, *w, *h};
}

namespace {

// Sign and magnitude of an optionally signed run of ASCII digits; the magnitude
// saturates just above any limit we check, so overlong texts cannot wrap.
struct Digits {
  bool negative = false;
  std::uint64_t magnitude = 0;
  // Once set, the magnitude no longer means anything, so callers test this first.
  bool overflow = false;
};

std::optional<Digits> readDigits(std::string_view text) {
  Digits d;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    d.negative = text[0] == '-';
    i = 1;
  }
  // Catches both the empty text and a lone sign.
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is 1844674407370955160: ten times that plus 9 still fits 64 bits. Past it the
    // magnitude stays put, so each later digit lands here too, while the loop still rejects a
    // non-digit further on.
    if (d.magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
      d.overflow = true;
    } else {
      d.magnitude = d.magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  return d;
}

}  // namespace

std::optional<std::uint32_t> parseUInt32Id(std::string_view text) {
  auto d = readDigits(text);
  if (!d || d->overflow || d->magnitude > 0xFFFFFFFFull) return std::nullopt;
  // "-0" gives 0, while "-5" gives nothing.
  if (d->negative && d->magnitude != 0) return std::nullopt;
  return static_cast<std::uint32_t>(d->magnitude);
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  auto d = readDigits(text);
  if (!d || d->overflow) return std::nullopt;
  constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (d->negative) {
    if (d->magnitude > maxPositive + 1) return std::nullopt;
    // The magnitude 2^63 has no positive signed form to negate, so the minimum is returned
    // directly.
    if (d->magnitude == maxPositive + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(d->magnitude);
  }
  if (d->magnitude > maxPositive) return std::nullopt;
  return static_cast<std::int64_t>(d->magnitude);
}

std::int64_t saturatingInt64(double value) {
  // 2^63 is exactly representable; everything at or above it saturates.
  if (!(value < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
  if (!(value > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::optional<platform::Pid> pidFrom(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double cut = std::trunc(value);
  // The test comes after the cut, so 2147483647.9 is accepted as 2147483647.
  if (cut < -2147483648.0 || cut > 2147483647.0) return std::nullopt;
  return static_cast<platform::Pid>(cut);
}

std::int32_t saturatingInt32(double value) {
  // The negated comparison also catches NaN, which would make the cast below undefined.
  if (!(value < 2147483648.0)) return std::numeric_limits<std::int32_t>::max();
  // The bound is one below the minimum because the cast drops the fraction: -2147483648.5 still
  // becomes -2147483648.
  if (!(value > -2147483649.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

void allowOnly(const json& params, std::initializer_list<std::string_view> known, std::string_view method) {
  // Null counts as no parameters at all.
  if (params.is_null()) return;
  if (!params.is_object()) throw HelperError("failed", std::string(method) + " takes an object of parameters");
  for (const auto& item : params.items()) {
    bool ok = false;
    for (auto k : known) ok = ok || item.key() == k;
    if (!ok) throw HelperError("failed", std::string(method) + " has no parameter \"" + item.key() + "\"");
  }
}

std::uint32_t requireWindowId(const json& params) {
  const json* w = member(params, "window");
  std::optional<std::uint32_t> id;
  if (w != nullptr && w->is_string()) id = parseUInt32Id(w->get_ref<const std::string&>());
  // An unsigned value of 2^63 or more turns negative when read as signed, so the first comparison
  // rejects it. A float such as 42.0 is not an integer to the JSON library and is refused.
  if (w != nullptr && w->is_number_integer() && w->get<std::int64_t>() >= 0 && w->get<std::int64_t>() <= 0xffffffffLL)
    id = static_cast<std::uint32_t>(w->get<std::int64_t>());
  if (!id) throw HelperError("not_found", w == nullptr ? "name a window" : "no window " + w->dump());
  return *id;
}

double boundedNumber(const json& params, std::string_view key, double low, double high, double fallback) {
  const json* v = member(params, key);
  if (v == nullptr) return fallback;
  // Both bounds are included. Unlike num, this takes no booleans, and an explicit null is refused
  // too, as the fallback is for a missing member only.
  if (!v->is_number() || !(v->get<double>() >= low && v->get<double>() <= high)) {
    std::ostringstream range;
    range << "\"" << key << "\" must be a number from " << low << " to " << high;
    throw HelperError("failed", range.str());
  }
  return v->get<double>();
}

}  // namespace deskhand
