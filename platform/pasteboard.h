#pragma once
// The system-wide clipboard.
#include <optional>
#include <string>
#include <string_view>

namespace deskhand::platform {

constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual std::optional<std::string> stringForType(std::string_view type) = 0;
  // Removes everything, of every type.
  virtual void clearContents() = 0;
  virtual bool setString(const std::string& text, std::string_view type) = 0;
};

}  // namespace deskhand::platform
