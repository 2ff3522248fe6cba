#pragma once
// The clipboard on GNOME, through the Shell's extension: the Shell owns and
// reads the seat's clipboard for this helper (GNOME gives programs without
// a focused window none of their own).
#include "platform/gnome/shell_extension.h"
#include "platform/pasteboard.h"

namespace deskhand::gnome {

class ShellPasteboard final : public platform::Pasteboard {
 public:
  // Its calls go on a connection of their own: a read waits for the
  // clipboard's owner, and nothing else waits behind it.
  ShellPasteboard() = default;

  platform::PasteboardString stringForType(std::string_view type) override;
  // GNOME Shell offers no empty clipboard: an empty text takes its place.
  void clearContents() override;
  bool setString(const std::string& text, std::string_view type) override;

 private:
  ShellExtension extension_;
};

}  // namespace deskhand::gnome
