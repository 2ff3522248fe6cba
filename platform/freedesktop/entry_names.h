#pragma once
// Which desktop entry a person means by the name they type: the rule, apart
// from reading the entries, so that it can be checked on its own.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deskhand::freedesktop {

// What an entry can be called, each folded for comparison (`foldName`).
struct EntryNames {
  std::string id;                         // the desktop-file id without ".desktop"
  std::vector<std::string> names;         // Name, localized and untranslated
  std::vector<std::string> genericNames;  // GenericName, localized and untranslated
  std::string program;                    // the base name of Exec's program
  bool shown = true;                      // listed in menus (not NoDisplay, not hidden)
};

// Case-insensitive (Unicode case folding), blanks at the ends dropped.
std::string foldName(std::string_view text);

// The entry meant, or none. In order, the first rule that picks one decides:
// 1. the desktop id or a Name, whole (the first such entry);
// 2. Exec's program, whole (the first such entry);
// 3. a GenericName, whole, when only one entry has it;
// 4. among the entries listed in menus, the start of a Name or GenericName,
//    or of one of their words, ending where a word ends, when only one entry
//    has it ("VLC" for "VLC media player", "writer" for "LibreOffice Writer").
std::optional<std::size_t> entryNamed(const std::vector<EntryNames>& entries, std::string_view typed);

}  // namespace deskhand::freedesktop
