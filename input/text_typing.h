#pragma once
#include <string_view>

#include "input/event_primitives.h"

namespace deskhand {

// Types text by keyboard events that carry it, 16 UTF-16 units an event pair.
// Text longer than kMaxTypedUnits is refused ("failed") before anything is
// posted: at 16 units every 8 ms it would hold its worker for minutes.
void typeText(Delivery& delivery, std::string_view utf8);

constexpr std::size_t kTypingChunkUnits = 16;
constexpr std::uint64_t kTypingPauseMicros = 8000;
constexpr std::size_t kMaxTypedUnits = 100000;

}  // namespace deskhand
