#include "platform/freedesktop/desktop_entries.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace deskhand::freedesktop {

namespace {

struct GObjectUnref {
  void operator()(void* p) const { if (p != nullptr) g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// Desktop files change seldom; they are read again at most this often.
constexpr auto kRescanAfter = std::chrono::seconds(5);

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(static_cast<char>(c))); });
  return out;
}

std::string withoutSuffix(std::string id) {
  constexpr std::string_view kSuffix = ".desktop";
  if (id.size() > kSuffix.size() && id.compare(id.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    id.resize(id.size() - kSuffix.size());
  return id;
}

std::string basename(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Launched programs get none of the helper's standard streams: its standard
// output is the protocol.
struct NullStreams {
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ~NullStreams() { if (fd >= 0) ::close(fd); }
};

void noteLaunchedPid(GDesktopAppInfo*, GPid pid, gpointer into) {
  if (pid > 0) *static_cast<std::optional<platform::Pid>*>(into) = static_cast<platform::Pid>(pid);
}

platform::LaunchOutcome launchEntry(GDesktopAppInfo* info) {
  NullStreams null;
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  GError* error = nullptr;
  platform::LaunchOutcome outcome;
  // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib double-forks: the program is not
  // our child and leaves no zombie behind. The command line of the entry is
  // split into arguments by GLib; no shell is involved. The callback runs
  // before the call returns, with the program's own pid.
  gboolean ok = g_desktop_app_info_launch_uris_as_manager_with_fds(
      info, nullptr, context.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, noteLaunchedPid, &outcome.pid, null.fd,
      null.fd, null.fd, &error);
  if (!ok) {
    g_clear_error(&error);
    return {std::nullopt, 2};
  }
  // The names its windows are listed under when they match this entry.
  if (const char* name = g_app_info_get_name(G_APP_INFO(info))) outcome.names.emplace_back(name);
  if (const char* id = g_app_info_get_id(G_APP_INFO(info))) outcome.names.push_back(withoutSuffix(id));
  return outcome;
}

platform::LaunchOutcome launchExecutable(const std::string& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  GError* error = nullptr;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                        G_SPAWN_STDERR_TO_DEV_NULL);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &error)) {
    g_clear_error(&error);
    return {std::nullopt, 2};
  }
  platform::LaunchOutcome outcome;
  if (pid > 0) outcome.pid = static_cast<platform::Pid>(pid);
  return outcome;
}

}  // namespace

void DesktopEntries::refresh() {
  auto now = std::chrono::steady_clock::now();
  if (!entries_.empty() && now - loadedAt_ < kRescanAfter) return;
  loadedAt_ = now;
  entries_.clear();
  names_.clear();
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    if (!G_IS_DESKTOP_APP_INFO(info)) continue;
    auto* desktop = G_DESKTOP_APP_INFO(info);
    Entry e;
    if (const char* id = g_app_info_get_id(info)) e.id = withoutSuffix(id);
    if (e.id.empty()) continue;
    if (const char* name = g_app_info_get_name(info)) e.name = name;
    if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(desktop)) e.startupClass = wmClass;
    if (const char* exe = g_app_info_get_executable(info)) e.executable = basename(exe);
    if (const char* path = g_desktop_app_info_get_filename(desktop)) e.path = path;
    EntryNames names;
    names.id = foldName(e.id);
    names.names.push_back(foldName(e.name));
    if (const char* generic = g_desktop_app_info_get_generic_name(desktop)) names.genericNames.push_back(foldName(generic));
    for (auto [key, into] : {std::pair{"Name", &names.names}, std::pair{"GenericName", &names.genericNames}}) {
      GCharPtr raw(g_desktop_app_info_get_string(desktop, key));
      if (raw) into->push_back(foldName(raw.get()));
    }
    names.program = foldName(e.executable);
    names.shown = g_app_info_should_show(info) != 0;
    entries_.push_back(std::move(e));
    names_.push_back(std::move(names));
  }
  g_list_free_full(all, g_object_unref);
}

const DesktopEntries::Entry* DesktopEntries::byId(std::string_view id) const {
  std::string wanted = withoutSuffix(std::string(id));
  for (const auto& e : entries_)
    if (e.id == wanted) return &e;
  return nullptr;
}

std::optional<DesktopEntries::Match> DesktopEntries::entryFor(const TopLevel& window, std::string_view executable) {
  std::lock_guard lock(mutex_);
  refresh();
  auto found = [](const Entry& e) { return Match{e.id, e.name}; };
  if (!window.toolkitAppId.empty())
    if (const Entry* e = byId(window.toolkitAppId)) return found(*e);
  for (const auto& e : entries_)
    if (!e.startupClass.empty() && (e.startupClass == window.windowClass || e.startupClass == window.instance))
      return found(e);
  for (const std::string& key : {lower(window.instance), lower(window.windowClass)}) {
    if (key.empty()) continue;
    for (const auto& e : entries_)
      if (lower(e.id) == key || lower(basename(e.id)) == key) return found(e);
  }
  // Entries that name their window class belong to that class only.
  std::string exe = basename(executable);
  if (!exe.empty())
    for (const auto& e : entries_)
      if (e.startupClass.empty() && e.executable == exe) return found(e);
  return std::nullopt;
}

platform::LaunchOutcome DesktopEntries::launch(std::string_view option, std::string_view target) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    refresh();
    if (target.find('/') == std::string_view::npos) {
      const Entry* match = byId(target);
      if (match == nullptr)
        if (auto i = entryNamed(names_, target)) match = &entries_[*i];
      if (match != nullptr) path = match->path;
    }
  }
  std::string name(target);
  // A desktop file given by its path is what an application bundle's path is
  // elsewhere; its dot makes it look like an id, so it is taken either way.
  const bool desktopFile = name.size() > 8 && name.front() == '/' && name.compare(name.size() - 8, 8, ".desktop") == 0;
  if (path.empty() && desktopFile) path = name;
  if (!path.empty()) {
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) return {std::nullopt, 1};
    return launchEntry(info.get());
  }
  // A path is a path whatever dots its file name has: never an id.
  if (name.find('/') != std::string::npos) {
    if (g_file_test(name.c_str(), G_FILE_TEST_IS_EXECUTABLE) && !g_file_test(name.c_str(), G_FILE_TEST_IS_DIR))
      return launchExecutable(name);
    return {std::nullopt, 1};
  }
  if (option != "-a" || target.empty()) return {std::nullopt, 1};
  // A program on the search path, by its name.
  GCharPtr program(g_find_program_in_path(name.c_str()));
  if (!program) return {std::nullopt, 1};
  return launchExecutable(program.get());
}

}  // namespace deskhand::freedesktop
