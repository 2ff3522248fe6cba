#pragma once
#include <functional>
#include <string_view>

namespace deskhand {

// Reads lines from a file descriptor until end of input: the bytes up to each
// line feed (or up to the end, for a last line without one), the line feed and
// a carriage return just before it removed. Lines may be of any length.
void readLines(int fd, const std::function<void(std::string_view)>& onLine);

}  // namespace deskhand
