#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

namespace deskhand {

// Key names to the platform's virtual key codes (US layout: a code names a key
// position, not a character). Looked up with the name lowercased.
std::unordered_map<std::string, std::uint16_t> makeKeyCodes();

}  // namespace deskhand
