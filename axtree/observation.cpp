#include "axtree/observation.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "axtree/window_views.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/applications.h"
#include "windows/window_inventory.h"
#include "windows/window_listing.h"

namespace deskhand {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Read before and after: enough for the windows agents act in, bounded so
// that an observation costs about two snapshots.
constexpr std::int64_t kObservedNodes = 2000;
// The application counts as done once it has shown something of the
// action and then sent nothing for this long: a toolkit sends what one
// change makes at once, within the frame it is drawn in; what comes while
// the window is read is waited for again…
constexpr auto kQuiet = std::chrono::milliseconds(30);
constexpr auto kQuietMost = std::chrono::milliseconds(300);
// …and is waited for at most this long after the action, the first sign of
// it included: a window a key opens may take a moment to be built, with
// nothing sent meanwhile.
constexpr auto kSettleMost = std::chrono::milliseconds(1000);
// Without notice of its changes, it is given this long.
constexpr auto kUntoldSettle = std::chrono::milliseconds(300);
// Typed text is waited for in its field at most this long after the action:
// an application busy for a moment takes its keys late, and a report without
// them would have the host type them again.
constexpr auto kTypedMost = std::chrono::milliseconds(1500);
// Values are read up to this many characters (as snapshots cut them).
constexpr std::size_t kValueRead = 300;

// States are asked for because both the comparison in essence and the search for the focused node
// need them.
WalkOptions observedOptions() {
  WalkOptions options;
  options.depth = 1000;
  options.maxNodes = kObservedNodes;
  options.states = true;
  return options;
}

// The constructor calls this outside its try block, so a listing that throws is caught here and
// becomes an empty list.
json windowList(Context& context) {
  try {
    return windows(context, json::object());
  } catch (const std::exception&) {
    return json::array();
  }
}

// What tells an element's state apart, frames aside (a scroll moves them all).
json essence(const json& node) {
  // A key is copied only when the node has it, so gaining or losing a name counts as a change just
  // as a new value does.
  json e = json::object();
  for (const char* key : {"role", "name", "value", "states", "disabled", "secure", "actions"})
    if (auto it = node.find(key); it != node.end()) e[key] = *it;
  return e;
}

// Maps each ref to its node's index; when a ref occurs twice, the first node keeps it.
std::map<std::string, std::size_t> byRef(const json& nodes) {
  std::map<std::string, std::size_t> out;
  for (std::size_t i = 0; i < nodes.size(); ++i) out.emplace(nodes[i].value("ref", std::string()), i);
  return out;
}

bool hasState(const json& node, const char* state) {
  auto s = node.find("states");
  if (s == node.end()) return false;
  for (const auto& word : *s)
    if (word == state) return true;
  return false;
}

// Elements of one role of which at least this many went and as many came
// are told as counts: a view scrolled would otherwise fill the answer with
// its cells.
constexpr std::size_t kChurnListed = 20;
// Elements that went while as many alike came (the same role, name, value,
// states and actions, at the same depth): made anew by their application,
// as some remake a whole panel with each change. From this many on they are
// told as counts.
constexpr std::size_t kLookAlikesListed = 10;

// What went and came too much to be listed: by index in each list, the
// nodes told only as counts.
struct Churn {
  std::set<std::size_t> before, after;
};

Churn churnOf(const WalkResult& before, const std::map<std::string, std::size_t>& oldRefs, const WalkResult& after,
              const std::map<std::string, std::size_t>& newRefs) {
  Churn out;
  if (before.truncated || after.truncated) return out;
  std::vector<std::size_t> gone, came;
  for (std::size_t i = 0; i < before.nodes.size(); ++i)
    if (newRefs.count(before.nodes[i].value("ref", std::string())) == 0) gone.push_back(i);
  for (std::size_t i = 0; i < after.nodes.size(); ++i)
    if (oldRefs.count(after.nodes[i].value("ref", std::string())) == 0) came.push_back(i);
  auto look = [](const json& node) {
    json e = essence(node);
    e["depth"] = node.value("depth", std::int64_t{0});
    return e.dump();
  };
  std::map<std::string, std::vector<std::size_t>> unmatched;
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) unmatched[look(before.nodes[*it])].push_back(*it);
  Churn alike;
  for (std::size_t i : came) {
    auto m = unmatched.find(look(after.nodes[i]));
    if (m == unmatched.end() || m->second.empty()) continue;
    alike.before.insert(m->second.back());
    m->second.pop_back();
    alike.after.insert(i);
  }
  if (alike.after.size() >= kLookAlikesListed) out = std::move(alike);
  std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // role: gone, came (not yet counted)
  for (std::size_t i : gone)
    if (out.before.count(i) == 0) ++counts[before.nodes[i].value("role", std::string())].first;
  for (std::size_t i : came)
    if (out.after.count(i) == 0) ++counts[after.nodes[i].value("role", std::string())].second;
  for (const auto& [role, n] : counts) {
    if (n.first < kChurnListed || n.second < kChurnListed) continue;
    for (std::size_t i : gone)
      if (before.nodes[i].value("role", std::string()) == role) out.before.insert(i);
    for (std::size_t i : came)
      if (after.nodes[i].value("role", std::string()) == role) out.after.insert(i);
  }
  return out;
}

}  // namespace

// An axAction is tied to the window of its ref, and without a usable ref there is none: the
// frontmost window may not be the one acted on. Other methods use the window they name, and only
// when none is named the frontmost one.
std::optional<platform::WindowNumber> actedWindow(Context& context, const std::string& method, const json& params) {
  if (method == "axAction") {
    const std::string* ref = readText(params, "ref");
    if (ref == nullptr) return std::nullopt;
    if (auto named = context.state.stableRefs.find(*ref)) return named->window;
    // A snapshot's ref: "w" + window + "." + position.
    if (ref->size() > 1 && ref->front() == 'w') {
      auto dot = ref->rfind('.');
      // For "w12.3" the dot is at 3, so two characters from index 1 are taken: "12".
      if (dot != std::string::npos) return parseUInt32Id(std::string_view(*ref).substr(1, dot - 1));
    }
    return std::nullopt;
  }
  if (const std::string* window = readText(params, "window")) return parseUInt32Id(*window);
  try {
    json front = frontmost(context);
    if (auto w = front.find("window"); w != front.end() && w->is_string()) return parseUInt32Id(w->get<std::string>());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Observation::Observation(Context& context, std::optional<platform::WindowNumber> window,
                         std::optional<std::string> typed)
    : context_(context), window_(window), typed_(std::move(typed)) {
  if (!window_) {
    why_ = "no window to observe: name one";
    return;
  }
  windowsBefore_ = windowList(context);
  try {
    // The last reading of the window, while nothing was sent since it was
    // begun: the application's events say nothing changed.
    if (auto kept = context.state.lastObserved.take(*window_); kept && kept->watch && kept->reading)
      if (!kept->watch->waitPast(kept->count, Clock::now() + std::chrono::milliseconds(1)) &&
          kept->watch->count() == kept->count) {
        watch_ = std::move(kept->watch);
        seen_ = kept->count;
        before_ = std::move(*std::static_pointer_cast<WalkResult>(kept->reading));
        reused_ = true;
      }
    if (!before_) {
      auto info = windowInfo(context.platform, *window_);
      if (info) watch_ = context.platform.accessibility().watchApplication(info->pid);
      if (watch_) seen_ = watch_->count();
      before_ = readWindowView(context, *window_, observedOptions());
    }
    // A secure field being filled is a change to tell: its fill is read
    // before and after (its length, never its text).
    if (!reused_) readSecureFill(context, *before_);
    // Text typed into the focused field is looked for there afterwards,
    // where it can be seen whole: a plain field whose text is read, typed
    // text without a line break or tab (which may move the focus).
    if (typed_ && !typed_->empty() && typed_->size() <= kValueRead &&
        typed_->find_first_of("\n\t") == std::string::npos)
      for (std::size_t i = 0; i < before_->nodes.size(); ++i) {
        const json& node = before_->nodes[i];
        const std::string role = node.value("role", std::string());
        if (!hasState(node, "focused")) continue;
        if ((role == "textfield" || role == "textarea" || role == "combobox") && !node.value("secure", false) &&
            node.value("value", std::string()).size() + typed_->size() <= kValueRead)
          typedInto_ = i;
        break;
      }
  } catch (const HelperError& e) {
    why_ = e.message();
  } catch (const std::exception& e) {
    why_ = e.what();
  }
}

Observation::~Observation() = default;

json Observation::finish() {
  if (why_) return json{{"unavailable", *why_}};
  const auto acted = Clock::now();
  const auto bound = acted + kSettleMost;
  // Until the application has shown something of the action (its first
  // event since, waited for until `end`) and then sent nothing for kQuiet;
  // false when it was still sending at `end`.
  auto settle = [this](Clock::time_point end) {
    if (!watch_) {
      std::this_thread::sleep_for(kUntoldSettle);
      return false;
    }
    while (watch_->count() == seen_ && Clock::now() < end) watch_->waitPast(seen_, end);
    if (watch_->count() == seen_) return true;  // nothing came of it
    // An application that sends its changes a while apart (a list filled
    // as it loads) is still at it for twice its longest pause so far.
    Clock::duration quiet = kQuiet;
    for (auto last = Clock::now();;) {
      const std::uint64_t count = watch_->count();
      const auto until = std::min(end, last + quiet);
      while (watch_->count() == count && Clock::now() < until) watch_->waitPast(count, until);
      if (watch_->count() == count) return until < end;
      const auto now = Clock::now();
      if (now >= end) return false;
      quiet = std::clamp<Clock::duration>(2 * (now - last), quiet, kQuietMost);
      last = now;
    }
  };
  bool settled = settle(bound);
  json out{{"window", std::to_string(*window_)}};
  if (watch_) out["settled"] = settled;

  std::optional<WalkResult> after;
  std::uint64_t readAt = 0;  // the watch's count when the window was last read
  auto readAfter = [&]() -> bool {
    if (watch_) readAt = watch_->count();
    try {
      after = readWindowView(context_, *window_, observedOptions());
    } catch (const std::exception& e) {
      out["unavailable"] = std::string("the window could not be read after the action: ") + e.what();
      return false;
    }
    readSecureFill(context_, *after);
    for (std::size_t i = 0; i < after->shown.size(); ++i)
      after->nodes[i]["ref"] = stableRefOf(context_, *after, i, *window_);
    return true;
  };
  // The windows that opened or closed, then the window itself (unless it
  // closed): false when there is nothing more to read.
  auto look = [&]() -> bool {
    json windowsAfter = windowList(context_);
    std::set<std::string> idsBefore, idsAfter;
    for (const auto& w : windowsBefore_) idsBefore.insert(w.value("id", std::string()));
    for (const auto& w : windowsAfter) idsAfter.insert(w.value("id", std::string()));
    json opened = json::array(), closed = json::array();
    for (const auto& w : windowsAfter)
      if (idsBefore.count(w.value("id", std::string())) == 0) opened.push_back(w);
    for (const auto& id : idsBefore)
      if (idsAfter.count(id) == 0) closed.push_back(id);
    out.erase("windowsOpened");
    out.erase("windowsClosed");
    if (!opened.empty()) out["windowsOpened"] = std::move(opened);
    if (!closed.empty()) out["windowsClosed"] = closed;
    if (idsAfter.count(std::to_string(*window_)) == 0) {
      out["closed"] = true;
      return false;
    }
    return readAfter();
  };
  if (!look()) return out;
  // Sent while the window was read: the application was still changing, and
  // the reading may hold half of it. Read again once it is quiet, within the
  // bound.
  while (watch_ && watch_->count() != readAt && Clock::now() < bound) {
    settled = settle(bound);
    if (!look()) return out;
  }
  if (watch_ && watch_->count() != readAt) settled = false;
  // Before, then after: an element made anew keeps its ref, which then
  // names the handle read last.
  for (std::size_t i = 0; i < before_->shown.size(); ++i)
    before_->nodes[i]["ref"] = stableRefOf(context_, *before_, i, *window_);
  // Typed text not yet in its field: the keys are still on their way (an
  // application busy for a moment takes them late). Looked for again as
  // the application changes, until kTypedMost after the action.
  if (typedInto_ && watch_) {
    const std::string ref = before_->nodes[*typedInto_].value("ref", std::string());
    auto arrived = [&] {
      for (const auto& node : after->nodes)
        if (node.value("ref", std::string()) == ref)
          return node.value("value", std::string()).find(*typed_) != std::string::npos;
      return true;  // the field has gone: nothing more to wait for in it
    };
    while (!arrived()) {
      const std::uint64_t count = watch_->count();
      if (Clock::now() >= acted + kTypedMost || !watch_->waitPast(count, acted + kTypedMost)) break;
      settled = settle(acted + kTypedMost);
      if (!readAfter()) return out;
    }
    if (!arrived()) out["typedPending"] = true;
  }
  if (watch_) out["settled"] = settled;
  // How long after the action the window was read: what changed later is
  // not in this report.
  out["observedMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - acted).count();

  const auto oldRefs = byRef(before_->nodes), newRefs = byRef(after->nodes);
  // What went and came too much to be listed: told as counts.
  const Churn churned = churnOf(*before_, oldRefs, *after, newRefs);
  std::map<std::string, std::pair<std::size_t, std::size_t>> churn;  // role: removed, added
  std::vector<std::size_t> shownAfter;  // the nodes told of, whose frames are read
  json added = json::array(), changed = json::array(), removed = json::array();
  for (std::size_t i = 0; i < after->nodes.size(); ++i) {
    const json& node = after->nodes[i];
    auto old = oldRefs.find(node.value("ref", std::string()));
    if (old == oldRefs.end()) {
      // What lay past the budget before may be there all along.
      if (before_->truncated) continue;
      if (churned.after.count(i) != 0) {
        ++churn[node.value("role", std::string())].second;
        continue;
      }
      shownAfter.push_back(i);
      added.push_back(i);
    } else if (essence(before_->nodes[old->second]) != essence(node)) {
      shownAfter.push_back(i);
      changed.push_back(i);
    }
  }
  std::optional<std::size_t> focus;
  for (std::size_t i = 0; i < after->nodes.size() && !focus; ++i)
    if (hasState(after->nodes[i], "focused")) focus = i;
  if (focus) shownAfter.push_back(*focus);
  readFrames(context_, *after, &shownAfter);
  auto told = [&](std::size_t i) {
    json node = after->nodes[i];
    node.erase("depth");
    return node;
  };
  for (auto& i : added) i = told(i.get<std::size_t>());
  for (auto& i : changed) i = told(i.get<std::size_t>());
  if (!after->truncated)
    for (std::size_t i = 0; i < before_->nodes.size(); ++i)
      if (const json& node = before_->nodes[i]; newRefs.count(node.value("ref", std::string())) == 0) {
        if (churned.before.count(i) != 0) {
          ++churn[node.value("role", std::string())].first;
          continue;
        }
        json gone{{"ref", node["ref"]}, {"role", node["role"]}};
        if (node.contains("name")) gone["name"] = node["name"];
        removed.push_back(std::move(gone));
      }
  if (!added.empty()) out["added"] = std::move(added);
  if (!removed.empty()) out["removed"] = std::move(removed);
  if (!changed.empty()) out["changed"] = std::move(changed);
  if (!churn.empty()) {
    json counts = json::array();
    for (const auto& [role, n] : churn) counts.push_back({{"role", role}, {"removed", n.first}, {"added", n.second}});
    out["recreated"] = std::move(counts);
  }
  if (focus) out["focus"] = told(*focus);
  if (before_->truncated || after->truncated) out["partial"] = true;
  // What was read last is the next observation's "before" while the
  // application sends nothing.
  if (watch_)
    context_.state.lastObserved.keep({*window_, watch_, readAt, std::make_shared<WalkResult>(std::move(*after))});
  return out;
}

}  // namespace deskhand
