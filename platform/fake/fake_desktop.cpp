#include "platform/fake/fake_desktop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform/fake/fake_element_handle.h"

namespace deskhand::fake {

using json = nlohmann::json;
using platform::ax::kSuccess;

namespace {

class FakeSource final : public platform::EventSourceObject {};
class FakeApplication final : public platform::ApplicationObject {};

bool contains(const platform::Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

FakeDesktop::FakeDesktop() {
  session_ = Value::dict({});
}

FakeDesktop::~FakeDesktop() {
  {
    std::lock_guard lock(callbackMutex_);
    callbacksStopping_ = true;
    callbackReady_.notify_all();
  }
  if (callbackThread_.joinable()) callbackThread_.join();
}

void FakeDesktop::callBack(std::function<void()> call) {
  std::lock_guard lock(callbackMutex_);
  callbacks_.push_back(std::move(call));
  callbackReady_.notify_one();
  if (callbackThread_.joinable()) return;
  callbackThread_ = std::thread([this] {
    std::unique_lock lock(callbackMutex_);
    for (;;) {
      callbackReady_.wait(lock, [this] { return callbacksStopping_ || !callbacks_.empty(); });
      if (callbacks_.empty()) return;  // stopping, and nothing is left to call back
      auto next = std::move(callbacks_.front());
      callbacks_.pop_front();
      lock.unlock();
      next();
      lock.lock();
    }
  });
}

// ---- effects and scripting ----

void FakeDesktop::recordEffects(bool on) { recording_ = on; }

void FakeDesktop::keepEffects(bool on) { keeping_ = on; }

void FakeDesktop::record(json effect) {
  if (!recording_) return;
  std::function<void(const json&)> listener;
  {
    std::lock_guard lock(effectsMutex_);
    if (keeping_) effects_.push_back(effect);
    listener = listener_;
  }
  if (listener) listener(effect);
}

std::vector<json> FakeDesktop::effects() const {
  std::lock_guard lock(effectsMutex_);
  return effects_;
}

std::vector<json> FakeDesktop::effectsOf(std::string_view kind) const {
  std::lock_guard lock(effectsMutex_);
  std::vector<json> out;
  for (const auto& e : effects_)
    if (e["effect"] == kind) out.push_back(e);
  return out;
}

void FakeDesktop::clearEffects() {
  std::lock_guard lock(effectsMutex_);
  effects_.clear();
}

void FakeDesktop::onEffect(std::function<void(const json&)> listener) {
  std::lock_guard lock(effectsMutex_);
  listener_ = std::move(listener);
}

void FakeDesktop::setTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void FakeDesktop::setScreenCaptureAllowed(bool allowed) {
  std::lock_guard lock(mutex_);
  screenCaptureAllowed_ = allowed;
}

void FakeDesktop::setScreenLocked(std::optional<bool> locked) {
  std::lock_guard lock(mutex_);
  session_ = locked ? Value::dict({{"CGSSessionScreenIsLocked", Value::boolean(*locked)}}) : Value::dict({});
}

void FakeDesktop::setLatency(std::string_view what, int milliseconds) {
  for (std::size_t i = 0; i < std::size(kLatencyNames); ++i)
    if (what == kLatencyNames[i]) {
      latencyMs_[i] = milliseconds;
      return;
    }
  throw std::runtime_error("unknown latency \"" + std::string(what) + "\"");
}

void FakeDesktop::delay(const char* what) {
  for (std::size_t i = 0; i < std::size(kLatencyNames); ++i) {
    if (what == kLatencyNames[i]) {  // the same literals: pointers compare
      int ms = latencyMs_[i].load(std::memory_order_relaxed);
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
  }
}

FakeElement& FakeDesktop::element(const std::string& id) {
  auto it = nodesById_.find(id);
  if (it != nodesById_.end()) return *it->second;
  FakeElement& e = nodes_.emplace_back();
  e.id = id;
  nodesById_[id] = &e;
  return e;
}

platform::Element FakeDesktop::handleOf(const std::string& id) {
  std::lock_guard lock(mutex_);
  FakeElement& e = element(id);
  return std::make_shared<FakeElementHandle>(&e, id);
}

FakeElement* FakeDesktop::nodeOf(const platform::Element& element) {
  auto* h = dynamic_cast<const FakeElementHandle*>(element.get());
  if (h == nullptr) return nullptr;
  if (h->node != nullptr) return h->node;
  auto it = nodesById_.find(h->id);
  return it == nodesById_.end() ? nullptr : it->second;
}

FakeElement& FakeDesktop::applicationNode(platform::Pid pid) {
  auto it = appNodes_.find(pid);
  if (it != appNodes_.end()) return *it->second;
  FakeElement& e = element("app:" + std::to_string(pid));
  appNodes_[pid] = &e;
  return e;
}

// ---- accessibility ----

bool FakeDesktop::isProcessTrusted() {
  std::shared_lock lock(mutex_);
  return trusted_;
}

void FakeDesktop::prompt(const char* effect, bool& grant) {
  record({{"effect", effect}});
  std::lock_guard lock(mutex_);
  if (grantOnPrompt_) grant = true;
}

void FakeDesktop::promptForTrust() { prompt("promptTrust", trusted_); }

platform::Element FakeDesktop::createApplication(platform::Pid pid) {
  std::lock_guard lock(mutex_);
  FakeElement& e = applicationNode(pid);
  return std::make_shared<FakeElementHandle>(&e, e.id);
}

void FakeDesktop::setMessagingTimeout(const platform::Element& application, float seconds) {
  auto* h = dynamic_cast<const FakeElementHandle*>(application.get());
  record({{"effect", "messagingTimeout"}, {"element", h ? h->id : "?"}, {"seconds", seconds}});
}

namespace {

bool isSecureSubrole(const platform::CopyResult& subrole) {
  return subrole.value && subrole.value->kind == Value::Kind::Text &&
         subrole.value->text == platform::kSecureTextFieldSubrole;
}

bool isSecureField(const FakeElement& e) {
  for (const auto& [name, result] : e.attributes)
    if (name == "AXSubrole") return isSecureSubrole(result);
  return false;
}

}  // namespace

platform::CopyResult FakeDesktop::copyAttributeValue(const platform::Element& element, std::string_view attribute) {
  delay(kLatencyNames[0]);
  accessibilityCalls_.fetch_add(1, std::memory_order_relaxed);
  std::shared_lock lock(mutex_);
  if (!trusted_) return {platform::ax::kAPIDisabled, std::nullopt};
  FakeElement* e = nodeOf(element);
  if (e == nullptr || e->gone) return {platform::ax::kInvalidUIElement, std::nullopt};
  if (attribute == "AXValue" && isSecureField(*e)) secureValueReads_.fetch_add(1, std::memory_order_relaxed);
  for (const auto& [name, result] : e->attributes)
    if (name == attribute) return result;
  if (attribute == "AXChildren" && e->hasChildrenList) {
    // childNodes is filled when a fixture loads; a test that edits childIds
    // afterwards gets them looked up (readers may not write the cache).
    std::vector<Value> children;
    children.reserve(e->childIds.size());
    if (e->childNodes.size() == e->childIds.size()) {
      for (FakeElement* c : e->childNodes) children.push_back(Value::of(std::make_shared<FakeElementHandle>(c, c->id)));
    } else {
      for (const auto& id : e->childIds) {
        FakeElement* c = nodesById_.at(id);
        children.push_back(Value::of(std::make_shared<FakeElementHandle>(c, id)));
      }
    }
    return {kSuccess, Value::listOf(std::move(children))};
  }
  return {platform::ax::kNoValue, std::nullopt};
}

platform::CopyResult FakeDesktop::copyActionNames(const platform::Element& element) {
  delay(kLatencyNames[0]);
  accessibilityCalls_.fetch_add(1, std::memory_order_relaxed);
  std::shared_lock lock(mutex_);
  if (!trusted_) return {platform::ax::kAPIDisabled, std::nullopt};
  FakeElement* e = nodeOf(element);
  if (e == nullptr || e->gone) return {platform::ax::kInvalidUIElement, std::nullopt};
  if (!e->actions) return {e->actionsCode, std::nullopt};
  return {kSuccess, Value::listOf(*e->actions)};
}

FakeElement* FakeDesktop::scriptedResult(const platform::Element& element, std::string_view name, std::int32_t& code) {
  FakeElement* e = nodeOf(element);
  if (!trusted_) {
    code = platform::ax::kAPIDisabled;
    return nullptr;
  }
  if (e == nullptr || e->gone) {
    code = platform::ax::kInvalidUIElement;
    return nullptr;
  }
  auto it = e->results.find(name);
  code = it == e->results.end() ? kSuccess : it->second;
  return e;
}

std::int32_t FakeDesktop::performAction(const platform::Element& element, std::string_view action) {
  delay(kLatencyNames[0]);
  std::int32_t code;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (FakeElement* e = scriptedResult(element, action, code)) id = e->id;
  }
  record({{"effect", "performAction"}, {"element", id}, {"action", action}, {"result", code}});
  return code;
}

std::int32_t FakeDesktop::setAttributeValue(const platform::Element& element, std::string_view attribute,
                                            const Value& value) {
  delay(kLatencyNames[0]);
  std::int32_t code;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (FakeElement* e = scriptedResult(element, attribute, code)) {
      id = e->id;
      if (code == kSuccess) {
        bool replaced = false;
        for (auto& [name, r] : e->attributes) {
          if (name == attribute) {
            r = {kSuccess, value};
            replaced = true;
          }
        }
        if (!replaced) e->attributes.emplace_back(std::string(attribute), platform::CopyResult{kSuccess, value});
      }
    }
  }
  record({{"effect", "setAttribute"}, {"element", id}, {"attribute", attribute}, {"value", valueToJson(value)},
          {"result", code}});
  return code;
}

// Exactly the single reads, one after the other: the fake has no round trips
// to save.
std::vector<platform::ElementReading> FakeDesktop::readElements(const std::vector<platform::Element>& elements,
                                                                const std::vector<std::string>& attributes,
                                                                const std::vector<std::string>& unlessSecure) {
  for (std::size_t seen = largestReadBatch_.load(); seen < elements.size() &&
                                                   !largestReadBatch_.compare_exchange_weak(seen, elements.size());) {
  }
  std::vector<platform::ElementReading> out;
  out.reserve(elements.size());
  for (const auto& element : elements) {
    platform::ElementReading r;
    r.attributes.reserve(attributes.size() + unlessSecure.size());
    bool secure = false;
    for (const auto& attribute : attributes) {
      r.attributes.push_back(copyAttributeValue(element, attribute));
      if (attribute == "AXSubrole" && isSecureSubrole(r.attributes.back())) secure = true;
    }
    for (const auto& attribute : unlessSecure)
      r.attributes.push_back(secure ? platform::CopyResult{platform::ax::kNoValue, std::nullopt}
                                    : copyAttributeValue(element, attribute));
    r.actions = copyActionNames(element);
    out.push_back(std::move(r));
  }
  return out;
}

platform::WindowNumberResult FakeDesktop::windowNumber(const platform::Element& window) {
  delay(kLatencyNames[0]);
  std::shared_lock lock(mutex_);
  if (!trusted_) return {platform::ax::kAPIDisabled, 0};
  FakeElement* e = nodeOf(window);
  if (e == nullptr || e->gone) return {platform::ax::kInvalidUIElement, 0};
  return {e->windowCode, e->windowCode == kSuccess ? e->windowNumber : 0};
}

// ---- window server ----

namespace {

// As the window list's readers take it: on screen only when the entry says
// exactly 1 (true); any other number is not a boolean.
bool listedOnScreen(const FakeWindow& w) {
  const Value* on = w.entry.find("kCGWindowIsOnscreen");
  return on != nullptr && on->isNumber() && on->number == 1;
}

}  // namespace

std::optional<Value> FakeDesktop::copyWindowList(std::uint32_t options, platform::WindowNumber) {
  delay(kLatencyNames[1]);
  std::shared_lock lock(mutex_);
  if (windowListRefused_) return std::nullopt;
  if (rawWindowList_) return rawWindowList_;
  std::vector<Value> list;
  list.reserve(windows_.size());
  for (const auto& w : windows_) {
    if ((options & platform::windowlist::kExcludeDesktopElements) && w.desktopElement) continue;
    if ((options & platform::windowlist::kOnScreenOnly) && !listedOnScreen(w)) continue;
    list.push_back(w.entry);
  }
  return Value::listOf(std::move(list));
}

std::optional<Value> FakeDesktop::copySessionDictionary() {
  std::shared_lock lock(mutex_);
  return session_;
}

// ---- workspace ----

std::vector<platform::RunningApplication> FakeDesktop::runningApplications() {
  delay(kLatencyNames[2]);
  std::shared_lock lock(mutex_);
  return apps_;
}

std::optional<platform::RunningApplication> FakeDesktop::frontmostApplication() {
  std::shared_lock lock(mutex_);
  if (!frontmost_) return std::nullopt;
  for (const auto& a : apps_)
    if (a.pid == *frontmost_) return a;
  return std::nullopt;
}

std::optional<platform::RunningApplication> FakeDesktop::runningApplication(platform::Pid pid) {
  std::shared_lock lock(mutex_);
  for (const auto& a : apps_)
    if (a.pid == pid) return a;
  return std::nullopt;
}

void FakeDesktop::activate(const platform::RunningApplication& app, std::uint32_t options) {
  {
    std::lock_guard lock(mutex_);
    frontmost_ = app.pid;
  }
  record({{"effect", "activate"}, {"pid", app.pid}, {"options", options}});
}

platform::LaunchOutcome FakeDesktop::openApplication(std::string_view option, std::string_view target) {
  delay(kLatencyNames[3]);
  platform::LaunchOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    if (launchError_) {
      outcome.launchError = launchError_;
    } else {
      bool found = false;
      for (const auto& i : installed_) {
        if (option == "-a") found = found || i.name == target || i.path == target;
        if (option == "-b") found = found || i.bundleId == target;
      }
      outcome.exitStatus = found ? 0 : 1;
    }
  }
  json effect{{"effect", "launch"}, {"args", {option, target}}};
  if (outcome.launchError) {
    effect["error"] = *outcome.launchError;
  } else {
    effect["exitStatus"] = outcome.exitStatus;
  }
  record(effect);
  return outcome;
}

std::string FakeDesktop::privacySettingsAddress() {
  return "x-apple.systempreferences:com.apple.preference.security?";
}

void FakeDesktop::openURL(const std::string& address) {
  record({{"effect", "openURL"}, {"url", address}});
}

// ---- events ----

platform::EventSource FakeDesktop::createSource(std::int32_t stateId) {
  bool available;
  {
    std::lock_guard lock(mutex_);
    available = eventSourceAvailable_;
  }
  record({{"effect", "createEventSource"}, {"stateId", stateId}, {"created", available}});
  return available ? std::make_shared<FakeSource>() : nullptr;
}

std::optional<platform::Event> FakeDesktop::created(const char* kind, platform::Event event) {
  std::lock_guard lock(mutex_);
  int n = ++eventCreations_[kind];
  auto it = eventFailures_.find(kind);
  if (it != eventFailures_.end() && std::find(it->second.begin(), it->second.end(), n) != it->second.end())
    return std::nullopt;
  return event;
}

std::optional<platform::Event> FakeDesktop::createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                             platform::Point at, std::uint32_t button) {
  platform::Event e = platform::Event::mouse(source != nullptr, type, at, button);
  return created("mouse", e);
}

std::optional<platform::Event> FakeDesktop::createKeyboardEvent(const platform::EventSource& source,
                                                                std::uint16_t keyCode, bool keyDown) {
  platform::Event e = platform::Event::keyboard(source != nullptr, keyCode, keyDown);
  return created("keyboard", e);
}

std::optional<platform::Event> FakeDesktop::createScrollWheelEvent(const platform::EventSource& source,
                                                                   std::uint32_t unit, std::uint32_t wheelCount,
                                                                   std::int32_t wheel1, std::int32_t wheel2,
                                                                   std::int32_t wheel3) {
  platform::Event e = platform::Event::scrollWheel(source != nullptr, unit, wheelCount, wheel1, wheel2, wheel3);
  return created("scroll", e);
}

void FakeDesktop::post(std::uint32_t tap, const platform::Event& event) {
  record({{"effect", "post"}, {"tap", tap}, {"event", eventToJson(event)}});
}

void FakeDesktop::postToPid(platform::Pid pid, const platform::Event& event) {
  record({{"effect", "post"}, {"pid", pid}, {"event", eventToJson(event)}});
}

bool FakeDesktop::canPostToPid(platform::Pid, const platform::Event&) {
  std::shared_lock lock(mutex_);
  return backgroundRoute_;
}

double FakeDesktop::secondsSinceLastEventType(std::int32_t, std::uint32_t) {
  std::shared_lock lock(mutex_);
  return idleSeconds_;
}

// ---- screen capture ----

bool FakeDesktop::preflightAccess() {
  std::shared_lock lock(mutex_);
  return screenCaptureAllowed_;
}

void FakeDesktop::requestAccess() { prompt("requestScreenCapture", screenCaptureAllowed_); }

void FakeDesktop::getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                      std::function<void(platform::Completion<platform::ShareableContent>)> done) {
  record({{"effect", "shareableContent"},
          {"excludeDesktopWindows", excludeDesktopWindows},
          {"onScreenWindowsOnly", onScreenWindowsOnly}});
  platform::Completion<platform::ShareableContent> result;
  {
    std::lock_guard lock(mutex_);
    if (shareableContentError_) {
      result.error = shareableContentError_;
    } else {
      platform::ShareableContent content;
      std::vector<platform::Pid> pids;
      for (const auto& w : windows_) {
        if (!w.capturable || !w.capture) continue;
        content.windows.push_back(*w.capture);
        if (std::find(pids.begin(), pids.end(), w.capture->pid) == pids.end()) pids.push_back(w.capture->pid);
      }
      for (const auto& a : apps_)
        if (std::find(pids.begin(), pids.end(), a.pid) == pids.end()) pids.push_back(a.pid);
      for (auto pid : pids) content.applications.push_back({pid});
      for (const auto& d : displays_)
        if (d.capturable) content.displays.push_back({d.id, d.frame});
      result.value = std::move(content);
    }
  }
  callBack([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

double FakeDesktop::pointPixelScale(const platform::ContentFilter& filter) {
  std::shared_lock lock(mutex_);
  // A window takes the scale of the display its top-left corner is on.
  platform::Point p = filter.kind == platform::ContentFilter::Kind::Display
                          ? platform::Point{filter.display.frame.x, filter.display.frame.y}
                          : platform::Point{filter.window.frame.x, filter.window.frame.y};
  if (filter.kind == platform::ContentFilter::Kind::Display) {
    for (const auto& d : displays_)
      if (d.id == filter.display.id) return d.scale;
  }
  for (const auto& d : displays_)
    if (contains(d.frame, p.x, p.y)) return d.scale;
  return displays_.empty() ? 1.0 : displays_.front().scale;
}

FakeDesktop::Pixel FakeDesktop::pixelAt(const platform::ContentFilter& filter, double x, double y) {
  auto channel = [](double v) { return static_cast<std::uint8_t>(static_cast<std::int64_t>(std::floor(v)) & 0xFF); };
  Pixel p{channel(x), channel(y), 0};
  if (filter.kind == platform::ContentFilter::Kind::Window) {
    for (const auto& w : windows_)
      if (w.capture && w.capture->id == filter.window.id) p.b = static_cast<std::uint8_t>(w.color);
    return p;
  }
  for (const auto& w : windows_) {  // front to back: the first that holds the point is seen
    if (!w.capture || !w.capturable || w.desktopElement || !listedOnScreen(w)) continue;
    bool excluded = false;
    for (const auto& a : filter.excludedApplications) excluded = excluded || a.pid == w.capture->pid;
    if (excluded || !contains(w.capture->frame, x, y)) continue;
    p.b = static_cast<std::uint8_t>(w.color);
    break;
  }
  return p;
}

void FakeDesktop::captureImage(const platform::ContentFilter& filter, const platform::CaptureConfiguration& config,
                               std::function<void(platform::Completion<platform::Image>)> done) {
  delay(kLatencyNames[4]);
  json effect{{"effect", "capture"},
              {"width", config.width},
              {"height", config.height},
              {"showsCursor", config.showsCursor},
              {"capturesAudio", config.capturesAudio}};
  if (filter.kind == platform::ContentFilter::Kind::Window) {
    effect["window"] = filter.window.id;
  } else {
    effect["display"] = filter.display.id;
    json excluded = json::array();
    for (const auto& a : filter.excludedApplications) excluded.push_back(a.pid);
    effect["excluded"] = excluded;
  }
  record(effect);

  platform::Completion<platform::Image> result;
  {
    std::lock_guard lock(mutex_);
    if (captureError_) {
      result.error = captureError_;
    } else if (!captureGivesNothing_) {
      const platform::Rect f = filter.kind == platform::ContentFilter::Kind::Window ? filter.window.frame
                                                                                    : filter.display.frame;
      const std::int64_t w = std::max<std::int64_t>(config.width, 1);
      const std::int64_t h = std::max<std::int64_t>(config.height, 1);
      auto buffer = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(w * h * 4)]);
      for (std::int64_t j = 0; j < h; ++j) {
        double y = f.y + (static_cast<double>(j) + 0.5) * f.height / static_cast<double>(h);
        std::uint8_t* row = buffer.get() + j * w * 4;
        for (std::int64_t i = 0; i < w; ++i) {
          double x = f.x + (static_cast<double>(i) + 0.5) * f.width / static_cast<double>(w);
          Pixel p = pixelAt(filter, x, y);
          row[i * 4 + 0] = p.b;
          row[i * 4 + 1] = p.g;
          row[i * 4 + 2] = p.r;
          row[i * 4 + 3] = 0xFF;
        }
      }
      platform::Image image;
      image.width = w;
      image.height = h;
      image.bytesPerRow = w * 4;
      image.pixels = std::shared_ptr<const std::uint8_t>(buffer, buffer.get());
      result.value = std::move(image);
    }
  }
  callBack([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

// ---- screens ----

platform::DisplayId FakeDesktop::mainDisplayId() {
  std::shared_lock lock(mutex_);
  if (mainDisplay_) return *mainDisplay_;
  return displays_.empty() ? 0 : displays_.front().id;
}

std::vector<platform::Screen> FakeDesktop::screens() {
  std::shared_lock lock(mutex_);
  std::vector<platform::Screen> out;
  for (const auto& d : displays_) {
    if (!d.listed) continue;
    platform::Screen s;
    s.deviceDescription = d.deviceDescription
                              ? *d.deviceDescription
                              : Value::dict({{"NSScreenNumber", Value::numeric(static_cast<double>(d.id))}});
    s.localizedName = d.name;
    s.backingScaleFactor = d.scale;
    out.push_back(std::move(s));
  }
  return out;
}

platform::Rect FakeDesktop::displayBounds(platform::DisplayId id) {
  std::shared_lock lock(mutex_);
  for (const auto& d : displays_)
    if (d.id == id) return d.frame;
  return {};
}

// ---- pasteboard ----

std::optional<std::string> FakeDesktop::stringForType(std::string_view type) {
  std::shared_lock lock(mutex_);
  if (type != platform::kPasteboardTypeString) return std::nullopt;
  return pasteboardText_;
}

void FakeDesktop::clearContents() {
  {
    std::lock_guard lock(mutex_);
    pasteboardText_.reset();
    pasteboardOtherTypes_.clear();
  }
  record({{"effect", "clipboardClear"}});
}

bool FakeDesktop::setString(const std::string& text, std::string_view type) {
  {
    std::lock_guard lock(mutex_);
    if (type == platform::kPasteboardTypeString) pasteboardText_ = text;
  }
  record({{"effect", "clipboardSet"}, {"text", text}, {"type", type}});
  return true;
}

// ---- system ----

platform::Pid FakeDesktop::currentPid() {
  std::shared_lock lock(mutex_);
  return pid_;
}

platform::Pid FakeDesktop::parentPid() {
  std::shared_lock lock(mutex_);
  return ppid_;
}

void FakeDesktop::sleepMicros(std::uint64_t micros) {
  record({{"effect", "sleep"}, {"micros", micros}});
}

platform::Application FakeDesktop::sharedApplication() {
  return std::make_shared<FakeApplication>();
}

void FakeDesktop::setActivationPolicy(const platform::Application&, std::int64_t policy) {
  record({{"effect", "activationPolicy"}, {"policy", policy}});
}

void FakeDesktop::setUnavailable(std::optional<std::string> why) {
  std::lock_guard lock(mutex_);
  unavailable_ = std::move(why);
}

std::optional<std::string> FakeDesktop::desktopUnavailable() {
  std::shared_lock lock(mutex_);
  return unavailable_;
}

std::string FakeDesktop::platformName() {
  std::shared_lock lock(mutex_);
  return platformName_;
}

}  // namespace deskhand::fake
