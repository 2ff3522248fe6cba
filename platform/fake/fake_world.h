#pragma once
// What the fake desktop holds: its elements, windows, applications, displays,
// clipboard, grants and scripted failures, shared by the fake's concerns (one
// class per seam concern, like a real backend's), and the record of every
// effect they have had.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/change_listeners.h"
#include "platform/platform.h"

namespace deskhand::fake {

using platform::Value;

struct FakeElement {
  std::string id;
  std::vector<std::pair<std::string, platform::CopyResult>> attributes;  // code and value as copied
  std::optional<std::vector<Value>> actions;  // as listed (any values); absent: refused with actionsCode
  std::int32_t actionsCode = platform::ax::kSuccess;
  std::vector<std::string> childIds;
  std::vector<FakeElement*> childNodes;  // childIds resolved; rebuilt when they differ in length
  bool hasChildrenList = false;  // "children" was given (AXChildren then comes from it)
  std::int32_t windowCode = platform::ax::kFailure;
  platform::WindowNumber windowNumber = 0;
  std::map<std::string, std::int32_t, std::less<>> results;  // action or attribute -> result code
  bool gone = false;
  // Handed out anew, under an id of its own, each time its parent's
  // children are listed; only the handle handed out last still reaches it
  // (the number in its id).
  bool transient = false;
  std::shared_ptr<std::atomic<std::uint64_t>> latestHandle = std::make_shared<std::atomic<std::uint64_t>>(0);
  // What a successful action does to the desktop, by action name: changes
  // as docs/fixtures.md describes them, made now or after a pause.
  std::map<std::string, nlohmann::json, std::less<>> onAction;
};

struct FakeWindow {
  Value entry;  // the window-list dictionary exactly as listed
  bool desktopElement = false;
  bool capturable = true;
  std::optional<platform::CapturableWindow> capture;  // when number, pid and bounds are usable
  int color = -1;                                      // blue channel in captures
};

struct FakeDisplay {
  platform::DisplayId id = 0;
  platform::Rect frame;
  double scale = 1;
  std::string name;
  std::optional<Value> deviceDescription;  // overrides {"NSScreenNumber": id}
  bool capturable = true;
  bool listed = true;  // appears among the screens
};

struct InstalledApp {
  std::string name, path, bundleId;
  std::optional<platform::Pid> pid;  // the process a launch starts, when the launcher tells it
  nlohmann::json onLaunch;           // changes a launch makes, as an action's
};

// The calls a fixture can slow down on purpose.
enum class Latency { Accessibility, WindowList, Apps, Launch, Capture };

class FakeWorld {
 public:
  FakeWorld();
  ~FakeWorld();
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  // ---- effects ----
  void record(nlohmann::json effect);
  std::vector<nlohmann::json> effects() const;
  std::vector<nlohmann::json> effectsOf(std::string_view kind) const;
  void clearEffects();
  void onEffect(std::function<void(const nlohmann::json&)> listener);
  std::atomic<bool> recording{true};
  std::atomic<bool> keeping{true};

  // ---- scripting ----
  // Makes the node when it is new; with `mutex` held, or before requests run.
  FakeElement& element(const std::string& id);
  FakeElement& applicationNode(platform::Pid pid);  // likewise
  // The node of a handle; with `mutex` held.
  FakeElement* nodeOf(const platform::Element& element);
  void setScreenLocked(std::optional<bool> locked);
  // Throws std::runtime_error for a name that is not a latency.
  void setLatency(std::string_view what, int milliseconds);
  // Sleeps as long as the fixture asked this kind of call to take.
  void delay(Latency what);
  // Records a prompt; a desktop that grants on prompts sets the grant.
  void prompt(const char* effect, bool& grant);
  // Runs a completion on the fake's own thread, as a platform calls back on its own.
  void callBack(std::function<void()> call);
  // Runs it there once `delay` has passed (the world's end drops what is
  // not yet due).
  void callBackAfter(std::chrono::milliseconds delay, std::function<void()> call);

  // ---- changes ----
  // Counts every change of the desktop's elements or windows (writes,
  // scripted changes), and wakes whoever waits for one.
  void noteChange();
  std::uint64_t changeCount();
  bool waitForChangePast(std::uint64_t since, std::chrono::steady_clock::time_point deadline);
  std::unique_ptr<platform::Listening> listenForChanges(std::function<void()> changed) {
    return changeListeners_.add(std::move(changed));
  }
  // Makes the changes an element's action is scripted to make; takes the lock itself.
  void actionDone(const std::string& id, std::string_view action);
  // Makes scripted changes (a list), each now or after its pause; takes the lock itself.
  void makeChanges(nlohmann::json changes);

  // Counters the tests read.
  std::atomic<std::uint64_t> remadeHandles{0};  // ids of transient elements' handles
  std::atomic<std::uint64_t> accessibilityCalls{0};
  std::atomic<std::uint64_t> windowListCalls{0};
  std::atomic<std::uint64_t> secureValueReads{0};
  std::atomic<std::size_t> largestReadBatch{0};

  // ---- the desktop; guarded by `mutex` (readers share it, as requests read
  // a real desktop at once) ----
  mutable std::shared_mutex mutex;

  bool trusted = true;
  std::string accessibilityUnavailable;  // why no grant would help; empty: it would
  bool screenCaptureAllowed = true;
  bool grantOnPrompt = false;
  std::optional<Value> session;
  platform::Pid pid = 4242;
  platform::Pid ppid = 4241;
  std::string platformName = "darwin";
  std::optional<std::string> sessionName;  // "session" in hello, when set
  std::map<platform::Capability, std::string> unsupported;  // what the session cannot do, and why
  std::optional<std::string> unavailable;

  std::vector<platform::RunningApplication> apps;
  std::optional<platform::Pid> frontmost;
  std::vector<InstalledApp> installed;
  std::optional<std::string> launchError;

  bool windowListRefused = false;
  std::optional<Value> rawWindowList;  // a window list given verbatim, of any shape
  std::vector<FakeWindow> windows;

  std::deque<FakeElement> nodes;  // stable addresses
  std::unordered_map<std::string, FakeElement*> nodesById;
  std::unordered_map<platform::Pid, FakeElement*> appNodes;

  std::vector<FakeDisplay> displays;
  std::optional<platform::DisplayId> mainDisplay;
  std::optional<std::string> shareableContentError;
  std::optional<std::string> captureError;
  bool captureGivesNothing = false;

  std::optional<std::string> pasteboardText;
  std::vector<std::string> pasteboardOtherTypes;
  bool pasteboardRefuses = false;  // takes no text
  std::string pasteboardReadFailure;  // set: reads fail, saying this

  double idleSeconds = 0;
  bool eventSourceAvailable = true;
  bool backgroundRoute = true;
  platform::Posted backgroundOutcome = platform::Posted::Taken;  // what each event posted to a process becomes
  std::map<std::string, std::vector<int>, std::less<>> eventFailures;
  std::u16string untypable;  // characters the foreground's keyboard cannot type
  std::optional<platform::Point> pointer;  // absent: the platform does not tell  // kind -> creation numbers that fail
  std::map<std::string, int, std::less<>> eventCreations;

 private:
  mutable std::mutex effectsMutex_;
  std::vector<nlohmann::json> effects_;
  std::function<void(const nlohmann::json&)> listener_;

  // Read on every call, so kept lock-free; indexed by Latency.
  std::atomic<int> latencyMs_[5] = {};

  std::mutex changeMutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  platform::ChangeListeners changeListeners_;

  std::mutex callbackMutex_;
  std::condition_variable callbackReady_;
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::function<void()> call;
  };
  std::deque<Due> callbacks_;  // by due time
  bool callbacksStopping_ = false;
  std::thread callbackThread_;  // started on first use, joined on destruction
};

// As the window list's readers take it: on screen only when the entry says
// exactly 1 (true); any other number is not a boolean.
bool listedOnScreen(const FakeWindow& w);

// Reads a platform value from its fixture form (docs/fixtures.md).
Value valueFromJson(const nlohmann::json& j);
nlohmann::json valueToJson(const Value& v);
nlohmann::json eventToJson(const platform::Event& event);

}  // namespace deskhand::fake
