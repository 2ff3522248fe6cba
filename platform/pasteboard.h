#pragma once
// The system-wide clipboard.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace deskhand::platform {

constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";

// What a read of the clipboard found: its text, or none; or, where another
// program must hand the text over, that it did not (it never answered, sent
// only part, or more than a read takes): `failure` says which.
// The bounds of a read from another program, the same for every backend: it
// must start answering within kPasteboardAnswerWait and go on without a
// longer pause, hand over the whole text within kPasteboardReadWait, and no
// more than kPasteboardMaxText bytes of it.
constexpr auto kPasteboardAnswerWait = std::chrono::seconds(1);
constexpr auto kPasteboardReadWait = std::chrono::seconds(5);
constexpr std::size_t kPasteboardMaxText = std::size_t{64} << 20;

struct PasteboardString {
  std::optional<std::string> text;
  std::string failure;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual PasteboardString stringForType(std::string_view type) = 0;
  // Removes everything, of every type.
  virtual void clearContents() = 0;
  virtual bool setString(const std::string& text, std::string_view type) = 0;
};

}  // namespace deskhand::platform
