#include "axtree/wait_for.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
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

// The looks nothing heard asked for fall on the same moments, whenever
// each wait began: a host's many waits are then started together by
// whoever drives them, and those on one window take one reading in one go,
// instead of one look after another all second long. Where nothing tells,
// on quarter seconds; the looks of watched waits, on whole seconds, from
// half their time to one and a half.
template <typename Grid>
Clock::time_point onGrid(Clock::time_point t) {
  return std::chrono::ceil<Grid>(t);
}
using Quarters = std::chrono::duration<std::int64_t, std::ratio<1, 4>>;
using Seconds = std::chrono::duration<std::int64_t>;
Clock::time_point nextLongest(Clock::time_point now) { return onGrid<Seconds>(now + kLongest / 2); }
Clock::time_point nextUntold(Clock::time_point now) { return onGrid<Quarters>(now + kUntoldEvery); }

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
constexpr int kQuietReading = 2;  // the quiet waits' asks of their window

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

// When a wait looks: once a change its watch tells of has had kBurst to
// be followed by the rest of its burst, at least every kLongest even so,
// and every kUntoldEvery where no watch tells. It never waits itself: it
// says when the next look is due, and is asked again when a change comes.
class Schedule {
 public:
  explicit Schedule(Clock::time_point deadline) : deadline_(deadline) {}

  // Starts watching (in the first look); `wake` is told of each change.
  void watch(std::unique_ptr<platform::ChangeWatch> watch, const std::function<void()>& wake) {
    watch_ = std::move(watch);
    if (watch_ && wake) listening_ = watch_->listen(wake);
    const auto now = Clock::now();
    heardCount_ = watch_ ? watch_->count() : 0;
    seen_ = heardCount_;
    changedAt_ = now;
    longest_ = nextLongest(now);
    untoldNext_ = nextUntold(now);
  }
  bool watched() const { return watch_ != nullptr; }
  platform::ChangeWatch& watcher() { return *watch_; }
  Clock::time_point deadline() const { return deadline_; }
  // Since when a look tells what the wait has to see: its start, then the
  // moment the latest change was heard (for a look nothing heard asked for,
  // kUnbiddenAge before it, if no change was heard since). A reading begun
  // since then is as good as its own.
  Clock::time_point since() const { return changedAt_; }

  // Between looks: when the next is due.
  Clock::time_point due() {
    if (!watch_) return std::min(untoldNext_, deadline_);
    const auto now = Clock::now();
    if (!heardAt_) {
      const auto count = watch_->count();
      if (count > seen_) {
        heardAt_ = now;
        changedAt_ = now;
        heardCount_ = count;
      }
    }
    if (heardAt_) return std::min(*heardAt_ + kBurst, deadline_);
    return std::min({longest_, deadline_, unheard(now)});
  }

  // At a look after the first: false once the deadline has passed.
  // Otherwise what was heard by since() is marked looked at; what comes
  // after it wakes the wait again, for a reading may have begun before it came.
  bool looking() {
    const auto now = Clock::now();
    if (now >= deadline_) return false;
    if (!watch_) {
      if (now >= untoldNext_) {
        untoldNext_ = nextUntold(now);
        changedAt_ = now;
      }
    } else if (heardAt_) {
      heardAt_.reset();
      longest_ = nextLongest(now);
    } else if (now >= longest_) {
      longest_ = nextLongest(now);
      // Nothing new heard is marked looked at: what comes now still wakes the wait.
      changedAt_ = std::max(changedAt_, now - kUnbiddenAge);
    }
    seen_ = heardCount_;
    return true;
  }

  // A watch that tells nobody is asked for its count on a clock.
  Clock::time_point unheard(Clock::time_point now) const {
    return listening_ ? Clock::time_point::max() : now + kUnheardEvery;
  }

 private:
  static constexpr auto kUnheardEvery = std::chrono::milliseconds(100);
  std::unique_ptr<platform::ChangeWatch> watch_;
  std::unique_ptr<platform::Listening> listening_;
  Clock::time_point deadline_;
  std::uint64_t seen_ = 0;
  std::uint64_t heardCount_ = 0;  // the watch's count when a change was last heard
  std::optional<Clock::time_point> heardAt_;  // a change heard and not yet looked at
  Clock::time_point longest_{};
  Clock::time_point untoldNext_{};
  Clock::time_point changedAt_ = Clock::now();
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

// What every kind of wait has: its request, its time and its schedule.
class DesktopWait : public PendingWait {
 public:
  DesktopWait(const Context& context, double seconds)
      : context_(context),
        start_(Clock::now()),
        seconds_(seconds),
        schedule_(start_ + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000))) {}

  Clock::time_point due() override {
    if (context_.isCancelled()) return Clock::now();
    return when();
  }

  std::optional<json> look() override {
    if (context_.isCancelled()) throw HelperError("failed", "cancelled");
    if (!started_) {
      started_ = true;
      return begin();
    }
    return again();
  }

 protected:
  virtual Clock::time_point when() { return schedule_.due(); }
  virtual std::optional<json> begin() = 0;  // the first look
  virtual std::optional<json> again() = 0;  // every other
  bool giveUp() const { return context_.isCancelled() || Clock::now() >= schedule_.deadline(); }
  void cancelledOr(const std::string& what, const std::string& why = {}) const {
    if (context_.isCancelled()) throw HelperError("failed", "cancelled");
    timedOut(what, seconds_, why);
  }

  Context context_;
  const Clock::time_point start_;
  const double seconds_;
  Schedule schedule_;

 private:
  bool started_ = false;
};

// Every window wait looks at the window list when it changes: one listing,
// begun since the change, serves them all, so that a host's many waits cost
// the desktop's every change one listing, not one each.
class WindowWait final : public DesktopWait {
 public:
  WindowWait(const Context& context, const json& params, double seconds, bool gone)
      : DesktopWait(context, seconds), query_(readWindowQuery(params, true)), gone_(gone) {}
  std::optional<Sharing> sharing() const override { return Sharing{0, kWindowListReading}; }

 private:
  std::optional<json> begin() override {
    schedule_.watch(context_.platform.windowServer().watchWindows(), wake());
    hold_ = std::make_unique<SharedReadings::Hold>(context_.state.waitReadings, 0, kWindowListReading);
    return lookAtList();
  }
  std::optional<json> again() override {
    if (!schedule_.looking()) timedOut(what(), seconds_);
    return lookAtList();
  }
  std::string what() const { return gone_ ? "the window did not go" : "no such window appeared"; }

  std::optional<json> lookAtList() {
    auto shared = context_.state.waitReadings.fresh(
        0, kWindowListReading, schedule_.since(),
        [&]() -> SharedReadings::Reading { return std::make_shared<const WindowListing>(listWindows(context_)); },
        [&] { return giveUp(); });
    if (!shared) cancelledOr(what());
    const auto listing = std::static_pointer_cast<const WindowListing>(shared);
    const ListedWindow* found = nullptr;
    for (const auto& w : *listing)
      if (query_.matches(w)) {
        found = &w;
        break;
      }
    if (!gone_ && found != nullptr) return json{{"window", found->entry}, {"waitedMs", waitedMs(start_)}};
    if (gone_ && found == nullptr) return json{{"waitedMs", waitedMs(start_)}};
    return std::nullopt;
  }

  const WindowQuery query_;
  const bool gone_;
  std::unique_ptr<SharedReadings::Hold> hold_;
};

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

// What the waits on one window's tree share: finding the window and its
// application's watch, and reading the tree.
class TreeWait : public DesktopWait {
 public:
  TreeWait(const Context& context, const json& params, double seconds)
      : DesktopWait(context, seconds), window_(requireWindowId(params)) {
    options_.depth = 1000;
    options_.maxNodes = 5000;
    options_.states = true;
  }

 protected:
  // The first look's start: the window, its application and its watch.
  void startWatching() {
    auto info = windowInfo(context_.platform, window_);
    if (!info) throw HelperError("not_found", "no window " + std::to_string(window_));
    requireAccessibility(context_);
    schedule_.watch(context_.platform.accessibility().watchApplication(info->pid), wake());
  }

  // An application busy for a while (loading, a long computation) does not
  // answer, and one that has just started may join the accessibility bus a
  // moment after its window shows: the wait goes on looking until its own
  // time is up, and says so if the application was still not answering then.
  std::optional<WalkResult> read(const WalkOptions& walkOptions) {
    try {
      auto [element, pid] = axWindow(context_.platform, window_);
      WalkResult walk = walkTree(context_, window_, element, walkOptions);
      missing_ = walk.rootFailure == platform::ax::kCannotComplete  ? Missing::Unanswered
                 : walk.rootFailure == platform::ax::kNotImplemented ? Missing::NoTree
                                                                     : Missing::None;
      if (missing_ != Missing::None) return std::nullopt;
      if (walk.rootFailure != platform::ax::kSuccess) throwUnreadable(context_, window_, walk.rootFailure);
      return walk;
    } catch (const HelperError&) {
      closedWhileWaiting();
      throw;
    }
  }
  void closedWhileWaiting() {
    if (!windowInfo(context_.platform, window_))
      throw HelperError("not_found", "window " + std::to_string(window_) + " closed while waiting");
  }
  std::string why() { return missingWhy(context_, window_, missing_); }

  const std::uint32_t window_;
  WalkOptions options_;
  Missing missing_ = Missing::None;  // at the latest look
};

// Until an element appears, goes or reaches a state. What one look saw is
// ready for any query: every element wait on the window shares it.
class ElementWait final : public TreeWait {
 public:
  ElementWait(const Context& context, const json& params, double seconds, bool gone)
      : TreeWait(context, params, seconds), query_(readQuery(params)), gone_(gone) {}
  std::optional<Sharing> sharing() const override { return Sharing{window_, kTreeReading}; }

 private:
  struct Look {
    std::optional<WalkResult> walk;
    Missing missing = Missing::None;
  };
  std::string what() const { return gone_ ? "the element did not go" : "no such element appeared"; }

  std::optional<json> begin() override {
    startWatching();
    hold_ = std::make_unique<SharedReadings::Hold>(context_.state.waitReadings, window_, kTreeReading);
    return lookAtTree();
  }
  std::optional<json> again() override {
    if (!schedule_.looking()) timedOut(what(), seconds_, why());
    return lookAtTree();
  }

  std::optional<json> lookAtTree() {
    auto shared = context_.state.waitReadings.fresh(
        window_, kTreeReading, schedule_.since(),
        [&]() -> SharedReadings::Reading {
          auto look = std::make_shared<Look>();
          look->walk = read(options_);
          look->missing = missing_;
          if (look->walk) readForQueries(context_, *look->walk);
          return look;
        },
        [&] { return giveUp(); });
    if (!shared) cancelledOr(what(), why());
    const auto look = std::static_pointer_cast<const Look>(shared);
    missing_ = look->missing;
    if (!look->walk) return std::nullopt;
    auto matches = matchesInRead(context_, *look->walk, window_, query_, 1, nullptr);
    if (!gone_ && !matches.empty())
      return json{{"element", std::move(matches.front())}, {"waitedMs", waitedMs(start_)}};
    // Gone means read whole and not there: a tree read only in part may hide it.
    if (gone_ && matches.empty() && !look->walk->truncated) return json{{"waitedMs", waitedMs(start_)}};
    return std::nullopt;
  }

  const ElementQuery query_;
  const bool gone_;
  std::unique_ptr<SharedReadings::Hold> hold_;
};

// Until the window's tree stops changing for `settle`.
class QuietWait final : public TreeWait {
 public:
  QuietWait(const Context& context, const json& params, double seconds)
      : TreeWait(context, params, seconds),
        settle_(std::chrono::milliseconds(
            static_cast<std::int64_t>(boundedNumber(params, "settle", 50, 5000, 300)))) {}
  std::optional<Sharing> sharing() const override { return Sharing{window_, kQuietReading}; }

 private:
  static constexpr const char* kWhat = "the window's tree did not stop changing";

  Clock::time_point when() override {
    const auto now = Clock::now();
    if (!schedule_.watched()) return std::min(nextRead_, schedule_.deadline());
    heardSince(now);
    return std::min({quietFrom_ + settle_, schedule_.deadline(), nextCheck_, schedule_.unheard(now)});
  }
  void heardSince(Clock::time_point now) {
    const auto count = schedule_.watcher().count();
    if (count > quietSeen_) {
      quietSeen_ = count;
      quietFrom_ = now;
    }
  }

  std::optional<json> begin() override {
    startWatching();
    if (schedule_.watched()) {
      quietSeen_ = schedule_.watcher().count();
      quietFrom_ = Clock::now();
      nextCheck_ = quietFrom_ + kLongest;
      return std::nullopt;
    }
    return readWhole();
  }

  std::optional<json> again() override {
    if (!schedule_.watched()) return readWhole();
    // Silence is quiet only from an application that answers: a stopped
    // or hung one sends nothing either. Its window is asked for itself
    // once it has been silent for `settle`.
    auto now = Clock::now();
    heardSince(now);
    const auto quietAt = quietFrom_ + settle_;
    if (now >= quietAt && quietAt <= schedule_.deadline()) {
      WalkOptions ask;
      ask.depth = 0;
      ask.maxNodes = 1;
      if (read(ask)) {
        heardSince(Clock::now());
        if (quietFrom_ + settle_ <= Clock::now()) return json{{"waitedMs", waitedMs(start_)}};
      } else {
        // Not answering: silence counts again from its next answer.
        quietSeen_ = schedule_.watcher().count();
        quietFrom_ = Clock::now();
      }
    }
    if (Clock::now() >= schedule_.deadline()) timedOut(kWhat, seconds_, why());
    closedWhileWaiting();
    nextCheck_ = Clock::now() + kLongest;
    return std::nullopt;
  }

  // Nothing tells of changes: the tree is read until two readings a
  // settle apart are the same.
  std::optional<json> readWhole() {
    if (auto now = read(options_)) {
      if (before_ && now->nodes == *before_) return json{{"waitedMs", waitedMs(start_)}};
      before_ = std::move(now->nodes);
    } else {
      before_.reset();
    }
    if (Clock::now() + settle_ > schedule_.deadline()) timedOut(kWhat, seconds_, why());
    nextRead_ = Clock::now() + settle_;
    return std::nullopt;
  }

  const std::chrono::milliseconds settle_;
  std::uint64_t quietSeen_ = 0;
  Clock::time_point quietFrom_{};
  Clock::time_point nextCheck_{};  // when the window is next asked whether it is still there
  Clock::time_point nextRead_{};
  std::optional<json> before_;
};

}  // namespace

std::unique_ptr<PendingWait> beginWaitFor(const Context& context, const json& params) {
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
  switch (until) {
    case Until::Window:
    case Until::WindowGone:
      return std::make_unique<WindowWait>(context, params, seconds, until == Until::WindowGone);
    case Until::Element:
    case Until::ElementGone:
      return std::make_unique<ElementWait>(context, params, seconds, until == Until::ElementGone);
    case Until::Quiet:
      break;
  }
  return std::make_unique<QuietWait>(context, params, seconds);
}

json waitFor(Context& context, const json& params) { return waitToEnd(beginWaitFor(context, params)); }

}  // namespace deskhand
