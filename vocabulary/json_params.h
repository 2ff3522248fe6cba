#pragma once
// Reading request parameters leniently, and the small value helpers shared by handlers.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/types.h"

namespace deskhand {

using json = nlohmann::json;

// A JSON number of any kind as a double; true and false as 1 and 0; anything
// else (text, null, lists, objects, absence) gives no number.
std::optional<double> num(const json* value);

// A member of a parameter object, or null when the member is missing (or the
// object is not an object).
const json* member(const json& object, std::string_view key);

std::optional<double> readNumber(const json& object, std::string_view key);
// A JSON string only.
const std::string* readText(const json& object, std::string_view key);
// A JSON object only.
const json* readObject(const json& object, std::string_view key);
// true/false, and the numbers 1 and 0 (also written 1.0 and 0.0).
std::optional<bool> readBool(const json& object, std::string_view key);

json rectJSON(const platform::Rect& rect);
// The rectangle of an object {"x", "y", "w", "h"} (as rectJSON writes it),
// absent when any of the four is not a number.
std::optional<platform::Rect> readRect(const json& object);

// For the extensions, which read their parameters strictly: throws "failed"
// naming the first parameter that is not one of `known` (a parameter that
// was meant and is ignored would give a wrong result silently).
void allowOnly(const json& params, std::initializer_list<std::string_view> known, std::string_view method);

// A window id given as text (as windows answers it) or as a whole number;
// throws "not_found" when it is missing or names no possible window.
std::uint32_t requireWindowId(const json& params);

// A number of the parameters within [low, high], else `fallback` when it is
// absent; throws "failed" naming it when it is not such a number.
double boundedNumber(const json& params, std::string_view key, double low, double high, double fallback);

// A window or display id as the host writes it: an optional sign, then one or
// more ASCII digits and nothing else, not above 4294967295; a minus sign only
// in front of a value of zero.
std::optional<std::uint32_t> parseUInt32Id(std::string_view text);

// An optional single sign, then one or more ASCII digits, within signed 64 bits.
std::optional<std::int64_t> parseInt64(std::string_view text);

// Cuts toward zero and saturates at the limits of the type. NaN is not passed in
// (callers treat it as no number).
std::int64_t saturatingInt64(double value);

// A process id read from a number: cut toward zero; none when the number is
// not finite or lies outside the signed 32-bit range (it names no process).
std::optional<platform::Pid> pidFrom(double value);
std::int32_t saturatingInt32(double value);

}  // namespace deskhand
