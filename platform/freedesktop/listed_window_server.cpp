#include "platform/freedesktop/listed_window_server.h"

#include <unistd.h>

#include <fstream>
#include <unordered_map>

namespace deskhand::freedesktop {

using platform::Value;

std::string executableOf(platform::Pid pid) {
  if (pid <= 0) return {};
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string processNameOf(platform::Pid pid) {
  if (pid <= 0) return {};
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::optional<DesktopEntries::Match> ProgramNames::entryOf(const TopLevel& window) {
  return entries_.entryFor(window, executableOf(window.pid));
}

std::string ProgramNames::nameOf(const TopLevel& window) {
  if (auto entry = entryOf(window); entry && !entry->name.empty()) return entry->name;
  if (!window.windowClass.empty()) return window.windowClass;
  return processNameOf(window.pid);
}

std::optional<Value> ListedWindowServer::copyWindowList(std::uint32_t options, platform::WindowNumber) {
  if (windows_ == nullptr || !windows_->alive()) return std::nullopt;
  const bool onScreenOnly = (options & platform::windowlist::kOnScreenOnly) != 0;
  const bool noDesktop = (options & platform::windowlist::kExcludeDesktopElements) != 0;
  std::unordered_map<platform::Pid, std::string> owners;  // one name per process
  std::vector<Value> list;
  auto state = windows_->current();
  for (const TopLevel& w : state->windows) {
    if (onScreenOnly && !w.onScreen()) continue;
    if (noDesktop && w.kind == TopLevel::Kind::Desktop) continue;
    auto owner = owners.find(w.pid);
    if (owner == owners.end()) owner = owners.emplace(w.pid, names_.nameOf(w)).first;
    std::vector<platform::DictionaryEntry> entry{
        {platform::windowkey::kNumber, Value::numeric(w.id)},
        {platform::windowkey::kOwnerPID, Value::numeric(w.pid)},
        {platform::windowkey::kBounds, Value::dict({{"X", Value::numeric(w.frame.x)},
                                                   {"Y", Value::numeric(w.frame.y)},
                                                   {"Width", Value::numeric(w.frame.width)},
                                                   {"Height", Value::numeric(w.frame.height)}})},
        {platform::windowkey::kOwnerName, Value::string(owner->second)},
        {platform::windowkey::kName, Value::string(w.title)},
        {platform::windowkey::kIsOnscreen, Value::boolean(w.onScreen())},
        {platform::windowkey::kLayer, Value::numeric(w.layer())},
    };
    list.push_back(Value::dict(std::move(entry)));
  }
  return Value::listOf(std::move(list));
}

std::optional<Value> ListedWindowServer::copySessionDictionary() { return std::nullopt; }

}  // namespace deskhand::freedesktop
