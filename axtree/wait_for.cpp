#include "axtree/wait_for.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "axtree/element_query.h"
#include "axtree/tree_walk.h"
#include "axtree/window_views.h"
#include "text/graphemes.h"
#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/window_inventory.h"
#include "windows/window_listing.h"

namespace deskhand {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Where the desktop tells nothing, it is looked at this often.
constexpr auto kUntoldEvery = std::chrono::milliseconds(250);
// A change is looked at once this long has passed without another, so that
// a burst of events (a dialog building itself) is read once.
constexpr auto kBurst = std::chrono::milliseconds(30);
// Even with a watch, the window is looked at this often: a window that
// closes need not say so through its application's events.
constexpr auto kLongest = std::chrono::milliseconds(1000);
// Such a look, which nothing heard asked for, takes a reading begun this
// long before it (and after the last change heard): the looks of a host's
// many waits, begun at scattered moments, then share a few readings a second
// instead of taking one each, which kept their threads waking each other and
// the application answering for as long as they waited.
constexpr auto kUnbiddenAge = std::chrono::milliseconds(500);

enum class Until : std::uint8_t { Window, WindowGone, Element, ElementGone, Quiet };

std::optional<Until> untilFrom(const std::string& word) {
  if (word == "window") return Until::Window;
  if (word == "windowGone") return Until::WindowGone;
  if (word == "element") return Until::Element;
  if (word == "elementGone") return Until::ElementGone;
  if (word == "quiet") return Until::Quiet;
  return std::nullopt;
}

// What readings are shared as, beside the window they are of.
constexpr int kTreeReading = 0;
constexpr int kWindowListReading = 1;

// A window of the listing as the window waits compare it, lower-cased once
// for all of them.
struct ListedWindow {
  std::string id;
  platform::Pid pid = -1;
  std::string title, app, appId;  // lower-cased
  json entry;                     // as `windows` lists it
};
using WindowListing = std::vector<ListedWindow>;

WindowListing listWindows(Context& context) {
  WindowListing listing;
  for (auto& w : windows(context, json::object())) {
    ListedWindow l;
    l.id = w.value("id", std::string());
    l.pid = w.value("pid", platform::Pid{-1});
    l.title = unicodeLowercase(w.value("title", std::string()));
    l.app = unicodeLowercase(w.value("app", std::string()));
    l.appId = unicodeLowercase(w.value("appId", std::string()));
    l.entry = std::move(w);
    listing.push_back(std::move(l));
  }
  return listing;
}

struct WindowQuery {
  std::optional<std::string> id, title, app;
  std::optional<platform::Pid> pid;

  bool matches(const ListedWindow& w) const {
    if (id && w.id != *id) return false;
    if (pid && w.pid != *pid) return false;
    if (title && w.title.find(*title) == std::string::npos) return false;
    if (app && w.app != *app && w.appId != *app) return false;
    return true;
  }
};

WindowQuery readWindowQuery(const json& params, bool needsOne) {
  WindowQuery q;
  if (params.contains("window")) q.id = std::to_string(requireWindowId(params));
  if (auto it = params.find("title"); it != params.end()) {
    if (!it->is_string()) throw HelperError("failed", "\"title\" must be text");
    q.title = unicodeLowercase(it->get<std::string>());
  }
  if (auto it = params.find("app"); it != params.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
      throw HelperError("failed", "\"app\" must be non-empty text");
    q.app = unicodeLowercase(it->get<std::string>());
  }
  if (auto it = params.find("pid"); it != params.end()) {
    auto pid = it->is_number() ? pidFrom(it->get<double>()) : std::nullopt;
    if (!pid) throw HelperError("failed", "\"pid\" must be a process id");
    q.pid = *pid;
  }
  if (needsOne && !q.id && !q.title && !q.app && !q.pid)
    throw HelperError("failed", "say which window: \"window\", \"title\", \"app\" or \"pid\"");
  return q;
}

// Waits for the next change a watch tells of (or, without one, a while),
// within the deadline; throws when the host gives up.
class Waiter {
 public:
  Waiter(Context& context, std::unique_ptr<platform::ChangeWatch> watch, Clock::time_point deadline)
      : context_(context), watch_(std::move(watch)), deadline_(deadline) {
    heard();
  }
  bool watched() const { return watch_ != nullptr; }
  // Since when a look tells what the wait has to see: its start, then the
  // moment the latest change was heard (for a look nothing heard asked for,
  // kUnbiddenAge before it, if no change was heard since).
  // A reading begun since then is as good as its own.
  Clock::time_point since() const { return changedAt_; }
  // Marks what was heard by since() as looked at; call before looking.
  // What comes after since() wakes the wait again, for a reading may have
  // begun before it came.
  void looking() { seen_ = heardCount_; }
  // False once the deadline has passed.
  bool next() {
    for (;;) {
      if (context_.isCancelled()) throw HelperError("failed", "cancelled");
      const auto now = Clock::now();
      if (now >= deadline_) return false;
      // Wakes at least every 100 ms to notice a host giving up.
      const auto slice = std::min({deadline_, now + std::chrono::milliseconds(100), longest_});
      if (!watch_) {
        std::this_thread::sleep_until(std::min(deadline_, now + std::chrono::milliseconds(100)));
        if (Clock::now() >= untoldNext_) {
          untoldNext_ = Clock::now() + kUntoldEvery;
          changedAt_ = Clock::now();
          return true;
        }
        continue;
      }
      if (watch_->waitPast(seen_, slice)) {
        heard();
        std::this_thread::sleep_for(kBurst);
        longest_ = Clock::now() + kLongest;
        return true;
      }
      if (Clock::now() >= longest_) {
        longest_ = Clock::now() + kLongest;
        // Nothing new heard is marked looked at: what comes now still wakes the wait.
        changedAt_ = std::max(changedAt_, Clock::now() - kUnbiddenAge);
        return true;
      }
    }
  }
  // With a watch: whether nothing changed for `quiet`, waiting that long
  // (false too when the deadline comes first).
  bool quietFor(std::chrono::milliseconds quiet) {
    const auto wanted = Clock::now() + quiet;
    const auto until = std::min(deadline_, wanted);
    seen_ = watch_->count();
    while (Clock::now() < until) {
      if (context_.isCancelled()) throw HelperError("failed", "cancelled");
      if (watch_->waitPast(seen_, std::min(until, Clock::now() + std::chrono::milliseconds(100)))) return false;
    }
    return until == wanted;
  }

 private:
  Context& context_;
  std::unique_ptr<platform::ChangeWatch> watch_;
  Clock::time_point deadline_;
  std::uint64_t seen_ = 0;
  Clock::time_point longest_ = Clock::now() + kLongest;
  Clock::time_point untoldNext_ = Clock::now() + kUntoldEvery;
  Clock::time_point changedAt_ = Clock::now();
  std::uint64_t heardCount_ = 0;  // the watch's count when a change was last heard

  void heard() {
    changedAt_ = Clock::now();
    if (watch_) heardCount_ = watch_->count();
  }
};

std::string secondsText(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

std::int64_t waitedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

[[noreturn]] void timedOut(const std::string& what, double seconds, const std::string& why = {}) {
  throw HelperError("timeout", what + " within " + secondsText(seconds) + " s" + why);
}

// Every window wait looks at the window list when it changes: one listing,
// begun since the change, serves them all, so that a host's many waits cost
// the desktop's every change one listing, not one each.
json waitForWindow(Context& context, const WindowQuery& query, bool gone, Clock::time_point deadline,
                   Clock::time_point start, double seconds) {
  Waiter waiter(context, context.platform.windowServer().watchWindows(), deadline);
  const SharedReadings::Hold hold(context.state.waitReadings, 0, kWindowListReading);
  do {
    waiter.looking();
    auto shared = context.state.waitReadings.fresh(
        0, kWindowListReading, waiter.since(),
        [&]() -> SharedReadings::Reading { return std::make_shared<const WindowListing>(listWindows(context)); },
        [&] { return context.isCancelled() || Clock::now() >= deadline; });
    if (!shared) {
      if (context.isCancelled()) throw HelperError("failed", "cancelled");
      break;
    }
    const auto listing = std::static_pointer_cast<const WindowListing>(shared);
    const ListedWindow* found = nullptr;
    for (const auto& w : *listing)
      if (query.matches(w)) {
        found = &w;
        break;
      }
    if (!gone && found != nullptr) return json{{"window", found->entry}, {"waitedMs", waitedMs(start)}};
    if (gone && found == nullptr) return json{{"waitedMs", waitedMs(start)}};
  } while (waiter.next());
  timedOut(gone ? "the window did not go" : "no such window appeared", seconds);
}

// Why the window's tree could not be had when it was last asked.
enum class Missing : std::uint8_t {
  None,
  Unanswered,  // its application did not answer
  NoTree,      // its application offers none (yet: it may still be starting)
};

// What a wait that timed out adds about its window's tree; empty when it was read.
std::string missingWhy(Context& context, std::uint32_t window, Missing missing) {
  if (missing == Missing::None) return {};
  auto info = windowInfo(context.platform, window);
  const std::string app =
      info && !info->owner.empty() ? info->owner : "the application of window " + std::to_string(window);
  return "; " + app + (missing == Missing::Unanswered ? " is not responding" : " has no accessibility tree");
}

json waitOnTree(Context& context, Until until, const json& params, Clock::time_point deadline,
                Clock::time_point start, double seconds) {
  const std::uint32_t window = requireWindowId(params);
  auto info = windowInfo(context.platform, window);
  if (!info) throw HelperError("not_found", "no window " + std::to_string(window));
  requireAccessibility(context);
  Waiter waiter(context, context.platform.accessibility().watchApplication(info->pid), deadline);
  WalkOptions options;
  options.depth = 1000;
  options.maxNodes = 5000;
  options.states = true;
  // An application busy for a while (loading, a long computation) does not
  // answer: the wait goes on looking until its own time is up, and says so
  // if the application was still not answering then.
  Missing missing = Missing::None;  // at the latest look

  auto read = [&](const WalkOptions& walkOptions) -> std::optional<WalkResult> {
    try {
      auto [element, pid] = axWindow(context.platform, window);
      WalkResult walk = walkTree(context, window, element, walkOptions);
      // An application that has just started may join the accessibility
      // bus a moment after its window shows: a wait looks again until its
      // time is up, as it does through a busy one.
      missing = walk.rootFailure == platform::ax::kCannotComplete  ? Missing::Unanswered
                : walk.rootFailure == platform::ax::kNotImplemented ? Missing::NoTree
                                                                    : Missing::None;
      if (missing != Missing::None) return std::nullopt;
      if (walk.rootFailure != platform::ax::kSuccess) throwUnreadable(context, window, walk.rootFailure);
      return walk;
    } catch (const HelperError&) {
      if (!windowInfo(context.platform, window))
        throw HelperError("not_found", "window " + std::to_string(window) + " closed while waiting");
      throw;
    }
  };

  if (until == Until::Quiet) {
    const auto settle = std::chrono::milliseconds(
        static_cast<std::int64_t>(boundedNumber(params, "settle", 50, 5000, 300)));
    const std::string what = "the window's tree did not stop changing";
    if (waiter.watched()) {
      // Silence is quiet only from an application that answers: a stopped
      // or hung one sends nothing either. Its window is asked for itself
      // once it has been silent for `settle`.
      WalkOptions ask;
      ask.depth = 0;
      ask.maxNodes = 1;
      for (;;) {
        if (waiter.quietFor(settle) && read(ask)) return json{{"waitedMs", waitedMs(start)}};
        if (Clock::now() >= deadline) timedOut(what, seconds, missingWhy(context, window, missing));
        if (!windowInfo(context.platform, window))
          throw HelperError("not_found", "window " + std::to_string(window) + " closed while waiting");
      }
    }
    // Nothing tells of changes: the tree is read until two readings a
    // settle apart are the same.
    std::optional<json> before;
    for (;;) {
      if (auto now = read(options)) {
        if (before && now->nodes == *before) return json{{"waitedMs", waitedMs(start)}};
        before = std::move(now->nodes);
      } else {
        before.reset();
      }
      if (Clock::now() + settle > deadline) timedOut(what, seconds, missingWhy(context, window, missing));
      std::this_thread::sleep_for(settle);
      if (context.isCancelled()) throw HelperError("failed", "cancelled");
    }
  }

  ElementQuery query = readQuery(params);
  // What one look saw (nothing: the application did not answer), ready for
  // any query: every element wait on the window shares it.
  struct Look {
    std::optional<WalkResult> walk;
    Missing missing = Missing::None;
  };
  const SharedReadings::Hold hold(context.state.waitReadings, window, kTreeReading);
  do {
    waiter.looking();
    auto shared = context.state.waitReadings.fresh(
        window, kTreeReading, waiter.since(),
        [&]() -> SharedReadings::Reading {
          auto look = std::make_shared<Look>();
          look->walk = read(options);
          look->missing = missing;
          if (look->walk) readForQueries(context, *look->walk);
          return look;
        },
        [&] { return context.isCancelled() || Clock::now() >= deadline; });
    if (!shared) {
      if (context.isCancelled()) throw HelperError("failed", "cancelled");
      break;
    }
    const auto look = std::static_pointer_cast<const Look>(shared);
    missing = look->missing;
    if (!look->walk) continue;
    auto matches = matchesInRead(context, *look->walk, window, query, 1, nullptr);
    if (until == Until::Element && !matches.empty())
      return json{{"element", std::move(matches.front())}, {"waitedMs", waitedMs(start)}};
    // Gone means read whole and not there: a tree read only in part may hide it.
    if (until == Until::ElementGone && matches.empty() && !look->walk->truncated)
      return json{{"waitedMs", waitedMs(start)}};
  } while (waiter.next());
  timedOut(until == Until::Element ? "no such element appeared" : "the element did not go", seconds,
           missingWhy(context, window, missing));
}

}  // namespace

json waitFor(Context& context, const json& params) {
  const auto start = Clock::now();
  const json* untilParam = member(params, "until");
  if (untilParam == nullptr || !untilParam->is_string() || !untilFrom(untilParam->get<std::string>()))
    throw HelperError("failed", "\"until\" must be one of window, windowGone, element, elementGone, quiet");
  const Until until = *untilFrom(untilParam->get<std::string>());
  switch (until) {
    case Until::Window:
    case Until::WindowGone:
      allowOnly(params, {"until", "window", "title", "app", "pid", "timeout"}, "waitFor");
      break;
    case Until::Element:
    case Until::ElementGone:
      allowOnly(params, {"until", "window", "role", "name", "value", "text", "exact", "state", "timeout"}, "waitFor");
      break;
    case Until::Quiet:
      allowOnly(params, {"until", "window", "settle", "timeout"}, "waitFor");
      break;
  }
  const double seconds = boundedNumber(params, "timeout", 0, 60, 10);
  const auto deadline = start + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  if (until == Until::Window || until == Until::WindowGone)
    return waitForWindow(context, readWindowQuery(params, true), until == Until::WindowGone, deadline, start, seconds);
  return waitOnTree(context, until, params, deadline, start, seconds);
}

}  // namespace deskhand
