#include "input/text_typing.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "vocabulary/helper_error.h"

namespace deskhand {

namespace {
const std::string kTooLong = "the text is too long to type (at most " + std::to_string(kMaxTypedUnits) + " UTF-16 units)";
}  // namespace

void typeText(Delivery& delivery, std::string_view utf8) {
  // Every unit takes at least one byte, so longer UTF-8 is refused unread.
  if (utf8.size() > 4 * kMaxTypedUnits) throw HelperError("failed", kTooLong);
  icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  const auto n = static_cast<std::size_t>(units.length());
  if (n == 0) return;
  if (n > kMaxTypedUnits) throw HelperError("failed", kTooLong);
  const char16_t* text = units.getBuffer();
  Context& context = delivery.context();
  auto& events = context.platform.events();
  const auto& source = context.state.eventSource;
  // Text some character of which no key can give is refused whole, before
  // anything is typed: half a text is no success.
  if (delivery.foreground())
    if (auto why = events.cannotType(std::u16string(text, text + n))) throw HelperError("unsupported", *why);

  for (std::size_t offset = 0; offset < n;) {
    // A cancelled request types no further chunk; what was typed stays typed
    // (the request is not answered either way).
    if (offset > 0 && context.isCancelled()) throw HelperError("failed", "cancelled");
    std::size_t end = std::min(offset + kTypingChunkUnits, n);
    // A character outside the Basic Multilingual Plane is two units; a cut
    // between them would send each half alone, so the chunk ends before it.
    if (end < n && end - offset > 1 && U16_IS_LEAD(text[end - 1]) && U16_IS_TRAIL(text[end])) --end;
    std::u16string chunk(text + offset, text + end);
    offset = end;

    auto down = events.createKeyboardEvent(source, 0, true);
    auto up = events.createKeyboardEvent(source, 0, false);
    if (!made(down, delivery) || !made(up, delivery)) continue;
    down->unicodeText = chunk;
    up->unicodeText = std::move(chunk);
    delivery.post(*down);
    delivery.post(*up);
    context.platform.system().sleepMicros(kTypingPauseMicros);
  }
}

}  // namespace deskhand
