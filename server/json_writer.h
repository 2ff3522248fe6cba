#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace deskhand {

// Appends the compact JSON text of a value. Iterative, so a value nested
// hundreds of thousands of levels deep (an echoed request id) cannot exhaust the
// stack; text that is not valid UTF-8 is written with U+FFFD in its place.
// Gives false, with `out` in an unspecified state, when the value holds
// something JSON cannot carry (a number that is not finite, binary data).
bool appendJson(const nlohmann::json& value, std::string& out);

// A JSON string literal for the text.
void appendJsonString(std::string_view text, std::string& out);

}  // namespace deskhand
