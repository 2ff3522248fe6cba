#include "platform/linux/linux_accessibility.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace deskhand::linux_desktop {

using platform::CopyResult;
using platform::Value;
namespace ax = platform::ax;

namespace {

// An element that one number names (a process, a window): two are the same
// element when they are of one kind and name the same number.
template <class Kind, std::size_t Salt>
class NumberedElement : public platform::ElementObject {
 public:
  bool sameAs(const platform::ElementObject& other) const override {
    const auto* o = dynamic_cast<const Kind*>(&other);
    return o != nullptr && o->number() == self().number();
  }
  std::size_t identityHash() const override { return std::hash<std::int64_t>()(self().number()) * Salt; }

 private:
  const Kind& self() const { return static_cast<const Kind&>(*this); }
};

class ApplicationElement final : public NumberedElement<ApplicationElement, 1> {
 public:
  explicit ApplicationElement(platform::Pid pid) : pid(pid) {}
  const platform::Pid pid;
  std::int64_t number() const { return pid; }
};

class WindowElement final : public NumberedElement<WindowElement, 7> {
 public:
  explicit WindowElement(std::uint32_t id) : id(id) {}
  const std::uint32_t id;
  std::int64_t number() const { return id; }
};

// A window's close button: pressing it asks the window to close.
class CloseButtonElement final : public NumberedElement<CloseButtonElement, 13> {
 public:
  explicit CloseButtonElement(std::uint32_t window) : window(window) {}
  const std::uint32_t window;
  std::int64_t number() const { return window; }
};

bool processExists(platform::Pid pid) {
  struct stat info {};
  return pid > 0 && ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0;
}

// The windows a person works in; pop-ups and docks are not an application's windows.
bool isAppWindow(const TopLevel& w) {
  return w.managed && (w.kind == TopLevel::Kind::Normal || w.kind == TopLevel::Kind::Dialog ||
                       w.kind == TopLevel::Kind::Utility);
}

Value windowValue(std::uint32_t id) { return Value::of(std::make_shared<WindowElement>(id)); }

CopyResult success(Value v) { return {ax::kSuccess, std::move(v)}; }

class ApplicationWatch final : public platform::ChangeWatch {
 public:
  explicit ApplicationWatch(std::shared_ptr<atspi::EffectWatch> watch) : watch_(std::move(watch)) {}
  std::uint64_t count() override { return watch_->count(); }
  bool waitPast(std::uint64_t since, std::chrono::steady_clock::time_point deadline) override {
    return watch_->sawChange(since, deadline) != atspi::EffectWatch::Seen::Nothing;
  }
  std::unique_ptr<platform::Listening> listen(std::function<void()> changed) override {
    return watch_->listen(std::move(changed));
  }

 private:
  std::shared_ptr<atspi::EffectWatch> watch_;
};

}  // namespace

bool LinuxAccessibility::isProcessTrusted() {
  if (session_.accessibilityEnabled()) return true;
  // Without a session bus there is no switch to read: the accessibility bus
  // the display names is on when it answers.
  return !session_.hasSessionBus() && registry_.reachable();
}

std::string LinuxAccessibility::unavailableReason() {
  if (session_.hasSessionBus() || registry_.reachable()) return {};
  return !atspi::sessionBusAddress().empty() ? "no session bus: nothing answers at DBUS_SESSION_BUS_ADDRESS"
                                          : "no session bus: set DBUS_SESSION_BUS_ADDRESS";
}

void LinuxAccessibility::promptForTrust() { session_.enableAccessibility(); }

platform::Element LinuxAccessibility::createApplication(platform::Pid pid) {
  return std::make_shared<ApplicationElement>(pid);
}

// X11 requests about windows answer at once; the time-out matters to the
// AT-SPI calls into applications.
void LinuxAccessibility::setMessagingTimeout(const platform::Element& element, float seconds) {
  auto* app = dynamic_cast<const ApplicationElement*>(element.get());
  if (app == nullptr || !std::isfinite(seconds) || seconds <= 0) return;
  registry_.setTimeout(app->pid, std::chrono::microseconds(static_cast<std::int64_t>(std::min(seconds, 3600.0f) * 1e6)));
}

CopyResult LinuxAccessibility::applicationAttribute(platform::Pid pid, std::string_view attribute) {
  if (attribute != "AXRole" && attribute != "AXTitle" && attribute != "AXWindows" && attribute != "AXFocusedWindow" &&
      attribute != "AXMainWindow")
    return {ax::kAttributeUnsupported, std::nullopt};
  if (!processExists(pid)) return {ax::kCannotComplete, std::nullopt};
  if (attribute == "AXRole") return success(Value::string("AXApplication"));
  auto state = windows_->current();
  const auto& windows = state->windows;
  if (attribute == "AXWindows") {
    std::vector<Value> list;
    for (const auto& w : windows)
      if (w.pid == pid && isAppWindow(w)) list.push_back(windowValue(w.id));
    return success(Value::listOf(std::move(list)));
  }
  if (attribute == "AXTitle") {
    for (const auto& w : windows)
      if (w.pid == pid && isAppWindow(w)) return success(Value::string(names_.nameOf(w)));
    return {ax::kNoValue, std::nullopt};
  }
  std::uint32_t active = state->active;
  for (const auto& w : windows)
    if (w.id == active && w.pid == pid && isAppWindow(w)) return success(windowValue(w.id));
  return {ax::kNoValue, std::nullopt};
}

CopyResult LinuxAccessibility::windowAttribute(std::uint32_t id, std::string_view attribute) {
  auto state = windows_->current();
  const TopLevel* w = state->find(id);
  if (w == nullptr) return {ax::kInvalidUIElement, std::nullopt};
  if (attribute == "AXRole") return success(Value::string("AXWindow"));
  if (attribute == "AXSubrole") {
    const char* subrole = w->kind == TopLevel::Kind::Dialog    ? "AXDialog"
                          : w->kind == TopLevel::Kind::Utility ? "AXFloatingWindow"
                                                                   : "AXStandardWindow";
    return success(Value::string(subrole));
  }
  if (attribute == "AXTitle") return success(Value::string(w->title));
  if (attribute == "AXMinimized") return success(Value::boolean(w->hidden));
  if (attribute == "AXFocused" || attribute == "AXMain") return success(Value::boolean(state->active == id));
  if (attribute == "AXPosition") return success(Value::ofPoint({w->frame.x, w->frame.y}));
  if (attribute == "AXSize") return success(Value::ofSize({w->frame.width, w->frame.height}));
  if (attribute == "AXChildren") return windowChildren(*w);
  if (attribute == "AXCloseButton") return success(Value::of(std::make_shared<CloseButtonElement>(id)));
  return {ax::kAttributeUnsupported, std::nullopt};
}

CopyResult LinuxAccessibility::windowChildren(const TopLevel& window) {
  std::shared_ptr<atspi::Application> app;
  std::int32_t why = ax::kNotImplemented;
  platform::Point origin;
  auto top = objects_.topLevelFor(window.pid, window.client, window.frame, window.placesWithinWindow, window.title,
                                  &app, &why, &origin);
  // Never an empty list: a window whose tree cannot be had is not an empty window.
  if (!top) return {why, std::nullopt};
  return objects_.childrenOf(app, top->path, origin);
}

CopyResult LinuxAccessibility::copyAttributeValue(const platform::Element& element, std::string_view attribute) {
  if (!usable()) return {ax::kCannotComplete, std::nullopt};
  if (auto* app = dynamic_cast<const ApplicationElement*>(element.get())) return applicationAttribute(app->pid, attribute);
  if (auto* window = dynamic_cast<const WindowElement*>(element.get())) return windowAttribute(window->id, attribute);
  if (auto* close = dynamic_cast<const CloseButtonElement*>(element.get())) {
    if (windows_->current()->find(close->window) == nullptr) return {ax::kInvalidUIElement, std::nullopt};
    if (attribute == "AXRole") return success(Value::string("AXButton"));
    if (attribute == "AXSubrole") return success(Value::string("AXCloseButton"));
    return {ax::kAttributeUnsupported, std::nullopt};
  }
  if (auto* object = dynamic_cast<const atspi::ObjectElement*>(element.get()))
    return objects_.attribute(*object, attribute);
  return {ax::kIllegalArgument, std::nullopt};
}

CopyResult LinuxAccessibility::copyActionNames(const platform::Element& element) {
  if (!usable()) return {ax::kCannotComplete, std::nullopt};
  if (auto* window = dynamic_cast<const WindowElement*>(element.get())) {
    if (windows_->current()->find(window->id) == nullptr) return {ax::kInvalidUIElement, std::nullopt};
    return success(Value::listOf({Value::string("AXRaise")}));
  }
  if (dynamic_cast<const CloseButtonElement*>(element.get()) != nullptr)
    return success(Value::listOf({Value::string("AXPress")}));
  if (auto* object = dynamic_cast<const atspi::ObjectElement*>(element.get())) return objects_.actionNames(*object);
  return success(Value::listOf({}));
}

std::int32_t LinuxAccessibility::performAction(const platform::Element& element, std::string_view action) {
  if (auto* object = dynamic_cast<const atspi::ObjectElement*>(element.get())) return objects_.perform(*object, action);
  if (!usable()) return ax::kCannotComplete;
  if (auto* close = dynamic_cast<const CloseButtonElement*>(element.get())) {
    if (action != "AXPress") return ax::kActionUnsupported;
    if (windows_->current()->find(close->window) == nullptr) return ax::kInvalidUIElement;
    return windows_->close(close->window) ? ax::kSuccess : ax::kCannotComplete;
  }
  auto* window = dynamic_cast<const WindowElement*>(element.get());
  if (window == nullptr || action != "AXRaise") return ax::kActionUnsupported;
  if (windows_->current()->find(window->id) == nullptr) return ax::kInvalidUIElement;
  windows_->activate(window->id);
  return ax::kSuccess;
}

std::int32_t LinuxAccessibility::setAttributeValue(const platform::Element& element, std::string_view attribute,
                                                   const Value& value) {
  if (auto* object = dynamic_cast<const atspi::ObjectElement*>(element.get()))
    return objects_.write(*object, attribute, value);
  if (!usable()) return ax::kCannotComplete;
  auto* window = dynamic_cast<const WindowElement*>(element.get());
  if (window == nullptr) return ax::kAttributeUnsupported;
  if (attribute == "AXPosition" || attribute == "AXSize") {
    const bool place = attribute == "AXPosition";
    if (place ? value.kind != Value::Kind::Point : value.kind != Value::Kind::Size) return ax::kIllegalArgument;
    if (windows_->current()->find(window->id) == nullptr) return ax::kInvalidUIElement;
    const bool asked = place ? windows_->moveResize(window->id, value.point, std::nullopt)
                             : windows_->moveResize(window->id, std::nullopt, value.size);
    return asked ? ax::kSuccess : ax::kAttributeUnsupported;
  }
  if (attribute != "AXMinimized" && attribute != "AXMain" && attribute != "AXFocused") return ax::kAttributeUnsupported;
  if (!value.isNumber()) return ax::kIllegalArgument;
  if (windows_->current()->find(window->id) == nullptr) return ax::kInvalidUIElement;
  const bool on = value.number != 0;
  if (attribute == "AXMinimized" && on) {
    if (!windows_->minimize(window->id)) return ax::kCannotComplete;
  } else if (attribute == "AXMinimized" || on) {
    windows_->activate(window->id);
  }
  return ax::kSuccess;
}

std::vector<platform::ElementReading> LinuxAccessibility::readElements(const std::vector<platform::Element>& elements,
                                                                       const std::vector<std::string>& asked,
                                                                       const std::vector<std::string>& unlessSecure) {
  // The secure text field is AT-SPI's password text role, whose text the
  // object reader never asks for; windows are never secure. So every
  // attribute is read in one list.
  std::vector<std::string> attributes = asked;
  attributes.insert(attributes.end(), unlessSecure.begin(), unlessSecure.end());
  std::vector<platform::ElementReading> out(elements.size());
  // The objects of each application are read together; windows one by one.
  std::vector<std::pair<std::shared_ptr<atspi::Application>, std::vector<std::size_t>>> groups;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (auto* object = dynamic_cast<const atspi::ObjectElement*>(elements[i].get())) {
      auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == object->app; });
      if (group == groups.end()) group = groups.insert(groups.end(), {object->app, {}});
      group->second.push_back(i);
      continue;
    }
    for (const auto& attribute : attributes) out[i].attributes.push_back(copyAttributeValue(elements[i], attribute));
    out[i].actions = copyActionNames(elements[i]);
  }
  for (auto& [app, indices] : groups) {
    std::vector<const atspi::ObjectElement*> group;
    for (std::size_t i : indices) group.push_back(static_cast<const atspi::ObjectElement*>(elements[i].get()));
    auto readings = objects_.read(app, group, attributes);
    for (std::size_t k = 0; k < indices.size() && k < readings.size(); ++k) out[indices[k]] = std::move(readings[k]);
  }
  return out;
}

platform::WindowNumberResult LinuxAccessibility::windowNumber(const platform::Element& element) {
  auto* window = dynamic_cast<const WindowElement*>(element.get());
  if (window == nullptr) return {ax::kIllegalArgument, 0};
  return {ax::kSuccess, window->id};
}

std::unique_ptr<platform::ChangeWatch> LinuxAccessibility::watchApplication(platform::Pid pid) {
  if (!usable()) return nullptr;
  auto app = registry_.application(pid);
  if (!app) return nullptr;
  auto watch = watches_.watch(app->busName());
  if (!watch) return nullptr;
  return std::make_unique<ApplicationWatch>(std::move(watch));
}

}  // namespace deskhand::linux_desktop
