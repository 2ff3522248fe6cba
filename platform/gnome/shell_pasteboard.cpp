#include "platform/gnome/shell_pasteboard.h"

#include <cstring>

namespace deskhand::gnome {

platform::PasteboardString ShellPasteboard::stringForType(std::string_view type) {
  if (type != platform::kPasteboardTypeString) return {};
  // The Shell asks the owner for its text and waits for it.
  auto reply = extension_.call("ClipboardRead", nullptr, platform::kPasteboardReadWait);
  if (!reply) return {std::nullopt, "GNOME Shell did not hand over the clipboard's text"};
  int present = 0;
  const char* text = nullptr;
  if (sd_bus_message_read(reply.get(), "bs", &present, &text) < 0)
    return {std::nullopt, "GNOME Shell's answer could not be read"};
  if (present == 0) return {};
  std::string out(text, strnlen(text, platform::kPasteboardMaxText + 1));
  if (out.size() > platform::kPasteboardMaxText) return {std::nullopt, "the clipboard's text is too long to read"};
  return {std::move(out), {}};
}

void ShellPasteboard::clearContents() { setString("", platform::kPasteboardTypeString); }

bool ShellPasteboard::setString(const std::string& text, std::string_view type) {
  if (type != platform::kPasteboardTypeString || text.find('\0') != std::string::npos) return false;
  return extension_.call("ClipboardWrite", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "s", text.c_str());
  }) != nullptr;
}

}  // namespace deskhand::gnome
