#pragma once
// The secret every HTTP request carries (`Authorization: Bearer <token>`).
#include <optional>
#include <string>
#include <string_view>

namespace deskhand::mcp {

// 32 bytes from the system's random source, as 43 base64url characters;
// none when the system gives no randomness.
std::optional<std::string> newBearerToken();

// Whether an Authorization header's value is "Bearer " and `token` (the
// scheme in any case, as HTTP has it). The comparison takes the same time
// wherever the two differ, and whatever the length of what was sent: both
// are hashed and the digests compared in constant time.
bool bearerMatches(std::string_view header, std::string_view token);

// Writes the token to a new file at `path` that only its owner can read or
// write, replacing one left there; false when that cannot be done (the file
// is then not left behind).
bool writeTokenFile(const std::string& path, std::string_view token);

}  // namespace deskhand::mcp
