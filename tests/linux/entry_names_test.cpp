#include <gtest/gtest.h>

#include "platform/freedesktop/entry_names.h"

namespace deskhand::freedesktop {
namespace {

EntryNames entry(std::string id, std::vector<std::string> names, std::vector<std::string> generic, std::string program,
                 bool shown = true) {
  EntryNames e{foldName(id), {}, {}, foldName(program), shown};
  for (auto& n : names) e.names.push_back(foldName(n));
  for (auto& n : generic) e.genericNames.push_back(foldName(n));
  return e;
}

// The names a person types, as the desktop's entries give them.
TEST(EntryNames, APersonsNameForAnApplicationFindsItsEntryWhenOnlyOneFits) {
  const std::vector<EntryNames> entries{
      entry("vlc", {"VLC media player"}, {"Media player"}, "vlc"),
      entry("org.gnome.Calculator", {"Calculator"}, {}, "gnome-calculator"),
      entry("libreoffice-writer", {"LibreOffice Writer"}, {"Word Processor"}, "libreoffice"),
      entry("libreoffice-calc", {"LibreOffice Calc"}, {"Spreadsheet"}, "libreoffice"),
      entry("galculator", {"Galculator"}, {"Scientific calculator"}, "galculator"),
      entry("mousepad", {"Mousepad"}, {"Text Editor"}, "mousepad"),
      entry("org.gnome.TextEditor", {"Text Editor"}, {}, "gnome-text-editor"),
      entry("debian-xterm", {"XTerm"}, {"Terminal"}, "xterm", false),
      entry("python3.11", {"Python (v3.11)"}, {}, "python3.11", false),
      entry("Ünïcode", {"Ärger Editor"}, {}, "aerger"),
  };
  const struct {
    const char* typed;
    std::optional<std::size_t> entry;
  } cases[] = {
      {"VLC", 0},                       // a word that starts the name
      {"vlc media PLAYER", 0},          // the name, in any case
      {"  VLC media player ", 0},       // blanks at the ends do not count
      {"media player", 0},              // words inside the name, and its generic name
      {"vlc.desktop", 0},               // the desktop id
      {"org.gnome.calculator", 1},      // the id in any case
      {"calculator", 1},                // a whole Name before any start of a word
      {"gnome-calculator", 1},          // Exec's program
      {"writer", 2},                    // one word of one entry
      {"Word processor", 2},            // a generic name only one entry has
      {"libreoffice", 2},               // Exec's program: the first of the entries that run it
      {"LibreOffice C", std::nullopt},  // a word cut short is no word
      {"calc", 3},                      // a whole word of Calc's name only: Calculator's start is cut
      {"text editor", 6},               // the Name beats another's generic name
      {"editor", std::nullopt},         // a word two entries share
      {"xterm", 7},                     // whole names find entries menus do not list
      {"term", std::nullopt},           // a cut word, and starts of words only among listed entries
      {"Python (v3.11)", 8},
      {"ärger", 9},                     // Unicode case folding
      {"", std::nullopt},
      {"nothing like it", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entryNamed(entries, c.typed), c.entry) << c.typed;
}

}  // namespace
}  // namespace deskhand::freedesktop
