#include "platform/freedesktop/entry_names.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace deskhand::freedesktop {

namespace {

bool wordCharacter(gunichar c) { return g_unichar_isalnum(c) != 0; }

// Whether `typed` starts `name` at its beginning or at one of its words, and
// ends where a word of `name` ends.
bool startsAWord(std::string_view name, std::string_view typed) {
  if (typed.empty() || typed.size() > name.size()) return false;
  const char* const begin = name.data();
  const char* const end = begin + name.size();
  gunichar before = 0;  // none: the name's beginning
  for (const char* at = begin; at < end; at = g_utf8_next_char(at)) {
    const gunichar here = g_utf8_get_char(at);
    const bool wordStart = before == 0 || (!wordCharacter(before) && wordCharacter(here));
    before = here;
    if (!wordStart) continue;
    const std::size_t offset = static_cast<std::size_t>(at - begin);
    if (name.size() - offset < typed.size() || name.compare(offset, typed.size(), typed) != 0) continue;
    const std::size_t after = offset + typed.size();
    if (after == name.size() || !wordCharacter(g_utf8_get_char(begin + after))) return true;
  }
  return false;
}

template <typename Has>
std::optional<std::size_t> first(const std::vector<EntryNames>& entries, Has has) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (has(entries[i])) return i;
  return std::nullopt;
}

template <typename Has>
std::optional<std::size_t> only(const std::vector<EntryNames>& entries, Has has) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!has(entries[i])) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

std::string foldName(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  std::unique_ptr<gchar, decltype(&g_free)> folded(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())),
                                                   &g_free);
  return folded ? std::string(folded.get()) : std::string(text);
}

std::optional<std::size_t> entryNamed(const std::vector<EntryNames>& entries, std::string_view typed) {
  std::string wanted = foldName(typed);
  if (wanted.empty()) return std::nullopt;
  std::string asId = wanted;
  constexpr std::string_view kSuffix = ".desktop";
  if (asId.size() > kSuffix.size() && asId.compare(asId.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    asId.resize(asId.size() - kSuffix.size());
  if (auto i = first(entries, [&](const EntryNames& e) { return e.id == asId || contains(e.names, wanted); })) return i;
  if (auto i = first(entries, [&](const EntryNames& e) { return !e.program.empty() && e.program == wanted; })) return i;
  if (auto i = only(entries, [&](const EntryNames& e) { return contains(e.genericNames, wanted); })) return i;
  return only(entries, [&](const EntryNames& e) {
    if (!e.shown) return false;
    for (const auto* list : {&e.names, &e.genericNames})
      for (const auto& name : *list)
        if (startsAWord(name, wanted)) return true;
    return false;
  });
}

}  // namespace deskhand::freedesktop
