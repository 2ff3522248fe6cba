#include "platform/fake/fake_accessibility.h"

#include <mutex>
#include <shared_mutex>

#include "platform/element_reading.h"
#include "platform/fake/fake_change_watch.h"
#include "platform/fake/fake_element_handle.h"

namespace deskhand::fake {

using platform::ax::kSuccess;

bool FakeAccessibility::isProcessTrusted() {
  std::shared_lock lock(world_.mutex);
  return world_.trusted;
}

std::string FakeAccessibility::unavailableReason() {
  std::shared_lock lock(world_.mutex);
  return world_.accessibilityUnavailable;
}

void FakeAccessibility::promptForTrust() { world_.prompt("promptTrust", world_.trusted); }

platform::Element FakeAccessibility::createApplication(platform::Pid pid) {
  std::lock_guard lock(world_.mutex);
  FakeElement& e = world_.applicationNode(pid);
  return std::make_shared<FakeElementHandle>(&e, e.id);
}

void FakeAccessibility::setMessagingTimeout(const platform::Element& application, float seconds) {
  auto* h = dynamic_cast<const FakeElementHandle*>(application.get());
  world_.record({{"effect", "messagingTimeout"}, {"element", h ? h->id : "?"}, {"seconds", seconds}});
}

namespace {

bool isSecureField(const FakeElement& e) {
  for (const auto& [name, result] : e.attributes)
    if (name == "AXSubrole") return platform::isSecureSubrole(result);
  return false;
}

// A window element's place, size and minimized state are its window's: the
// window list follows writes to them.
void moveWindow(FakeWorld& world, platform::WindowNumber number, std::string_view attribute, const Value& value) {
  for (auto& w : world.windows) {
    const Value* n = w.entry.find("kCGWindowNumber");
    if (n == nullptr || !n->isNumber() || n->number != number) continue;
    for (auto& [key, v] : w.entry.dictionary) {
      if (key == "kCGWindowBounds" && attribute == "AXPosition" && value.kind == Value::Kind::Point) {
        for (auto& [k, c] : v.dictionary) {
          if (k == "X") c = Value::numeric(value.point.x);
          if (k == "Y") c = Value::numeric(value.point.y);
        }
      } else if (key == "kCGWindowBounds" && attribute == "AXSize" && value.kind == Value::Kind::Size) {
        for (auto& [k, c] : v.dictionary) {
          if (k == "Width") c = Value::numeric(value.size.width);
          if (k == "Height") c = Value::numeric(value.size.height);
        }
      } else if (key == "kCGWindowIsOnscreen" && attribute == "AXMinimized" && value.isNumber()) {
        v = Value::boolean(value.number == 0);
      }
    }
    if (w.capture && attribute == "AXPosition" && value.kind == Value::Kind::Point) {
      w.capture->frame.x = value.point.x;
      w.capture->frame.y = value.point.y;
    }
    if (w.capture && attribute == "AXSize" && value.kind == Value::Kind::Size) {
      w.capture->frame.width = value.size.width;
      w.capture->frame.height = value.size.height;
    }
  }
}

}  // namespace

platform::CopyResult FakeAccessibility::copyAttributeValue(const platform::Element& element, std::string_view attribute) {
  world_.delay(Latency::Accessibility);
  world_.accessibilityCalls.fetch_add(1, std::memory_order_relaxed);
  std::shared_lock lock(world_.mutex);
  if (!world_.trusted) return {platform::ax::kAPIDisabled, std::nullopt};
  FakeElement* e = world_.nodeOf(element);
  if (e == nullptr || e->gone) return {platform::ax::kInvalidUIElement, std::nullopt};
  if (attribute == "AXValue" && isSecureField(*e)) world_.secureValueReads.fetch_add(1, std::memory_order_relaxed);
  for (const auto& [name, result] : e->attributes)
    if (name == attribute) return result;
  if (attribute == "AXChildren" && e->hasChildrenList) {
    // childNodes is filled when a fixture loads; a test that edits childIds
    // afterwards gets them looked up (readers may not write the cache).
    std::vector<Value> children;
    children.reserve(e->childIds.size());
    auto handle = [this](FakeElement* c) {
      if (!c->transient) return std::make_shared<FakeElementHandle>(c, c->id);
      const auto n = world_.remadeHandles.fetch_add(1, std::memory_order_relaxed) + 1;
      c->latestHandle->store(n, std::memory_order_relaxed);
      return std::make_shared<FakeElementHandle>(c, c->id + "#" + std::to_string(n), true);
    };
    if (e->childNodes.size() == e->childIds.size()) {
      for (FakeElement* c : e->childNodes) children.push_back(Value::of(handle(c)));
    } else {
      for (const auto& id : e->childIds) children.push_back(Value::of(handle(world_.nodesById.at(id))));
    }
    return {kSuccess, Value::listOf(std::move(children))};
  }
  return {platform::ax::kNoValue, std::nullopt};
}

platform::CopyResult FakeAccessibility::copyActionNames(const platform::Element& element) {
  world_.delay(Latency::Accessibility);
  world_.accessibilityCalls.fetch_add(1, std::memory_order_relaxed);
  std::shared_lock lock(world_.mutex);
  if (!world_.trusted) return {platform::ax::kAPIDisabled, std::nullopt};
  FakeElement* e = world_.nodeOf(element);
  if (e == nullptr || e->gone) return {platform::ax::kInvalidUIElement, std::nullopt};
  if (!e->actions) return {e->actionsCode, std::nullopt};
  return {kSuccess, Value::listOf(*e->actions)};
}

FakeElement* FakeAccessibility::scriptedResult(const platform::Element& element, std::string_view name, std::int32_t& code) {
  FakeElement* e = world_.nodeOf(element);
  if (!world_.trusted) {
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

std::int32_t FakeAccessibility::performAction(const platform::Element& element, std::string_view action) {
  world_.delay(Latency::Accessibility);
  std::int32_t code;
  std::string id;
  {
    std::lock_guard lock(world_.mutex);
    if (FakeElement* e = scriptedResult(element, action, code)) id = e->id;
  }
  world_.record({{"effect", "performAction"}, {"element", id}, {"action", action}, {"result", code}});
  if (code == kSuccess && !id.empty()) world_.actionDone(id, action);
  return code;
}

std::int32_t FakeAccessibility::setAttributeValue(const platform::Element& element, std::string_view attribute,
                                            const Value& value) {
  world_.delay(Latency::Accessibility);
  std::int32_t code;
  std::string id;
  {
    std::lock_guard lock(world_.mutex);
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
        if (e->windowCode == kSuccess) moveWindow(world_, e->windowNumber, attribute, value);
      }
    }
  }
  world_.record({{"effect", "setAttribute"}, {"element", id}, {"attribute", attribute}, {"value", valueToJson(value)},
          {"result", code}});
  if (code == kSuccess) world_.noteChange();
  return code;
}

// Exactly the single reads, one after the other: the fake has no round trips
// to save.
std::vector<platform::ElementReading> FakeAccessibility::readElements(const std::vector<platform::Element>& elements,
                                                                const std::vector<std::string>& attributes,
                                                                const std::vector<std::string>& unlessSecure) {
  for (std::size_t seen = world_.largestReadBatch.load(); seen < elements.size() &&
                                                   !world_.largestReadBatch.compare_exchange_weak(seen, elements.size());) {
  }
  return platform::readElementsOneByOne(*this, elements, attributes, unlessSecure);
}

platform::WindowNumberResult FakeAccessibility::windowNumber(const platform::Element& window) {
  world_.delay(Latency::Accessibility);
  std::shared_lock lock(world_.mutex);
  if (!world_.trusted) return {platform::ax::kAPIDisabled, 0};
  FakeElement* e = world_.nodeOf(window);
  if (e == nullptr || e->gone) return {platform::ax::kInvalidUIElement, 0};
  return {e->windowCode, e->windowCode == kSuccess ? e->windowNumber : 0};
}

std::unique_ptr<platform::ChangeWatch> FakeAccessibility::watchApplication(platform::Pid) {
  return std::make_unique<FakeChangeWatch>(world_);
}

}  // namespace deskhand::fake
