#pragma once
// An in-memory desktop that really works: windows, applications, accessibility
// trees, displays with deterministic pixels, a clipboard, idle time, grants and
// the lock state, all scriptable from a JSON fixture (docs/fixtures.md). It
// records every effect (posted events with all fields, pauses, activations,
// launches, opened addresses, prompts, attribute writes) and never really
// sleeps, except where a fixture asks for latency on purpose.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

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
};

class FakeDesktop final : public platform::Platform,
                          public platform::Accessibility,
                          public platform::WindowServer,
                          public platform::Workspace,
                          public platform::Events,
                          public platform::ScreenCapture,
                          public platform::Screens,
                          public platform::Pasteboard,
                          public platform::System {
 public:
  FakeDesktop();
  // Builds the desktop a fixture describes; throws std::runtime_error with a
  // message naming the fault when the fixture is malformed.
  explicit FakeDesktop(const nlohmann::json& fixture);
  ~FakeDesktop() override;

  // Every effect so far, oldest first; and a listener called with each new one.
  std::vector<nlohmann::json> effects() const;
  std::vector<nlohmann::json> effectsOf(std::string_view kind) const;
  void clearEffects();
  void onEffect(std::function<void(const nlohmann::json&)> listener);
  // Benchmarks turn recording off so that long runs do not keep every effect.
  void recordEffects(bool on);
  // Off: effects go to the listener only and are not kept, so a long-running
  // simulator stays in bounded memory (effects() is then empty).
  void keepEffects(bool on);

  // Accessibility reads so far (attribute reads and action lists), and how
  // many of them asked a secure text field for its value (which must never happen).
  std::uint64_t accessibilityCalls() const { return accessibilityCalls_.load(); }
  std::uint64_t secureValueReads() const { return secureValueReads_.load(); }
  // The most elements one readElements call has asked for.
  std::size_t largestReadBatch() const { return largestReadBatch_.load(); }

  // Scripting after construction. element() makes the node when it is new;
  // nodes are plain structs that tests may edit before requests run.
  FakeElement& element(const std::string& id);
  platform::Element handleOf(const std::string& id);
  void setTrusted(bool trusted);
  void setScreenCaptureAllowed(bool allowed);
  void setScreenLocked(std::optional<bool> locked);
  void setLatency(std::string_view what, int milliseconds);
  // The desktop becomes unreachable (or reachable again), as when the display
  // server ends while requests are in flight.
  void setUnavailable(std::optional<std::string> why);

  // Platform
  platform::Accessibility& accessibility() override { return *this; }
  platform::WindowServer& windowServer() override { return *this; }
  platform::Workspace& workspace() override { return *this; }
  platform::Events& events() override { return *this; }
  platform::ScreenCapture& screenCapture() override { return *this; }
  platform::Screens& displays() override { return *this; }
  platform::Pasteboard& pasteboard() override { return *this; }
  platform::System& system() override { return *this; }

  // Accessibility
  bool isProcessTrusted() override;
  void promptForTrust() override;
  platform::Element createApplication(platform::Pid pid) override;
  void setMessagingTimeout(const platform::Element& application, float seconds) override;
  platform::CopyResult copyAttributeValue(const platform::Element& element, std::string_view attribute) override;
  platform::CopyResult copyActionNames(const platform::Element& element) override;
  std::int32_t performAction(const platform::Element& element, std::string_view action) override;
  std::int32_t setAttributeValue(const platform::Element& element, std::string_view attribute,
                                 const Value& value) override;
  std::vector<platform::ElementReading> readElements(const std::vector<platform::Element>& elements,
                                                     const std::vector<std::string>& attributes,
                                                     const std::vector<std::string>& unlessSecure) override;
  platform::WindowNumberResult windowNumber(const platform::Element& window) override;

  // WindowServer
  std::optional<Value> copyWindowList(std::uint32_t options, platform::WindowNumber relativeTo) override;
  std::optional<Value> copySessionDictionary() override;

  // Workspace
  std::vector<platform::RunningApplication> runningApplications() override;
  std::optional<platform::RunningApplication> frontmostApplication() override;
  std::optional<platform::RunningApplication> runningApplication(platform::Pid pid) override;
  void activate(const platform::RunningApplication& app, std::uint32_t options) override;
  platform::LaunchOutcome openApplication(std::string_view option, std::string_view target) override;
  std::string privacySettingsAddress() override;
  void openURL(const std::string& address) override;

  // Events
  platform::EventSource createSource(std::int32_t stateId) override;
  std::optional<platform::Event> createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                  platform::Point at, std::uint32_t button) override;
  std::optional<platform::Event> createKeyboardEvent(const platform::EventSource& source, std::uint16_t keyCode,
                                                     bool keyDown) override;
  std::optional<platform::Event> createScrollWheelEvent(const platform::EventSource& source, std::uint32_t unit,
                                                        std::uint32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3) override;
  void post(std::uint32_t tap, const platform::Event& event) override;
  void postToPid(platform::Pid pid, const platform::Event& event) override;
  bool canPostToPid(platform::Pid pid, const platform::Event& first) override;
  double secondsSinceLastEventType(std::int32_t stateId, std::uint32_t eventType) override;

  // ScreenCapture
  bool preflightAccess() override;
  void requestAccess() override;
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(platform::Completion<platform::ShareableContent>)> done) override;
  double pointPixelScale(const platform::ContentFilter& filter) override;
  void captureImage(const platform::ContentFilter& filter, const platform::CaptureConfiguration& configuration,
                    std::function<void(platform::Completion<platform::Image>)> done) override;

  // Screens
  platform::DisplayId mainDisplayId() override;
  std::vector<platform::Screen> screens() override;
  platform::Rect displayBounds(platform::DisplayId id) override;

  // Pasteboard
  std::optional<std::string> stringForType(std::string_view type) override;
  void clearContents() override;
  bool setString(const std::string& text, std::string_view type) override;

  // System
  platform::Pid currentPid() override;
  platform::Pid parentPid() override;
  void sleepMicros(std::uint64_t micros) override;
  platform::Application sharedApplication() override;
  void setActivationPolicy(const platform::Application& application, std::int64_t policy) override;
  std::optional<std::string> desktopUnavailable() override;
  std::string platformName() override;

  // The colour a capture shows at a global point: red and green are the point's
  // coordinates modulo 256, blue marks what is there (0: no window).
  struct Pixel {
    std::uint8_t r, g, b;
  };
  Pixel pixelAt(const platform::ContentFilter& filter, double x, double y);

 private:
  friend class FixtureLoader;

  void record(nlohmann::json effect);
  // Records a prompt; a desktop that grants on prompts sets the grant.
  void prompt(const char* effect, bool& grant);
  void delay(const char* what);
  FakeElement* nodeOf(const platform::Element& element);
  // With mutex_ held: the code an action or a write answers (refused without
  // trust, -25202 for a gone element, else as scripted); the element unless refused.
  FakeElement* scriptedResult(const platform::Element& element, std::string_view name, std::int32_t& code);
  FakeElement& applicationNode(platform::Pid pid);  // with mutex_ held
  std::optional<platform::Event> created(const char* kind, platform::Event event);

  // Readers share it: many requests read the desktop at once, as on a real one.
  mutable std::shared_mutex mutex_;
  mutable std::mutex effectsMutex_;
  std::vector<nlohmann::json> effects_;
  std::function<void(const nlohmann::json&)> listener_;
  std::atomic<bool> recording_{true};
  std::atomic<bool> keeping_{true};
  std::atomic<std::uint64_t> accessibilityCalls_{0};
  std::atomic<std::uint64_t> secureValueReads_{0};
  std::atomic<std::size_t> largestReadBatch_{0};

  bool trusted_ = true;
  bool screenCaptureAllowed_ = true;
  bool grantOnPrompt_ = false;
  std::optional<Value> session_;
  platform::Pid pid_ = 4242;
  platform::Pid ppid_ = 4241;
  std::string platformName_ = "darwin";
  std::optional<std::string> unavailable_;  // guarded by mutex_

  std::vector<platform::RunningApplication> apps_;
  std::optional<platform::Pid> frontmost_;
  std::vector<InstalledApp> installed_;
  std::optional<std::string> launchError_;

  bool windowListRefused_ = false;
  std::optional<Value> rawWindowList_;  // a window list given verbatim, of any shape
  std::vector<FakeWindow> windows_;

  std::deque<FakeElement> nodes_;  // stable addresses
  std::unordered_map<std::string, FakeElement*> nodesById_;
  std::unordered_map<platform::Pid, FakeElement*> appNodes_;

  std::vector<FakeDisplay> displays_;
  std::optional<platform::DisplayId> mainDisplay_;
  std::optional<std::string> shareableContentError_;
  std::optional<std::string> captureError_;
  bool captureGivesNothing_ = false;

  std::optional<std::string> pasteboardText_;
  std::vector<std::string> pasteboardOtherTypes_;

  double idleSeconds_ = 0;
  bool eventSourceAvailable_ = true;
  bool backgroundRoute_ = true;
  std::map<std::string, std::vector<int>, std::less<>> eventFailures_;  // kind -> creation numbers that fail
  std::map<std::string, int, std::less<>> eventCreations_;

  // Read on every call, so kept lock-free: accessibility, windowList, apps, launch, capture.
  static constexpr const char* kLatencyNames[] = {"accessibility", "windowList", "apps", "launch", "capture"};
  std::atomic<int> latencyMs_[5] = {};
  // Completion callbacks run on this thread, as a platform calls back on its own.
  void callBack(std::function<void()> call);
  std::mutex callbackMutex_;
  std::condition_variable callbackReady_;
  std::deque<std::function<void()>> callbacks_;
  bool callbacksStopping_ = false;
  std::thread callbackThread_;  // started on first use, joined on destruction
};

// Reads a platform value from its fixture form (docs/fixtures.md).
Value valueFromJson(const nlohmann::json& j);
nlohmann::json valueToJson(const Value& v);
nlohmann::json eventToJson(const platform::Event& event);

}  // namespace deskhand::fake
