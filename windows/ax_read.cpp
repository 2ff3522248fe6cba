#include "windows/ax_read.h"

#include <charconv>
#include <cmath>

namespace deskhand {

using platform::Value;

std::optional<Value> axAttr(platform::Accessibility& ax, const platform::Element& element, std::string_view name) {
  auto r = ax.copyAttributeValue(element, name);
  if (r.code != platform::ax::kSuccess) return std::nullopt;
  return std::move(r.value);
}

std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[32];
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    return std::string(buffer, end);
  }
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::optional<std::string> stringOf(platform::CopyResult result) {
  if (result.code != platform::ax::kSuccess || !result.value) return std::nullopt;
  Value& v = *result.value;
  if (v.kind == Value::Kind::Text) {
    if (v.text.empty()) return std::nullopt;
    return std::move(v.text);
  }
  if (v.isNumber()) return numberText(v.number);
  return std::nullopt;
}

std::optional<std::string> axString(platform::Accessibility& ax, const platform::Element& element,
                                    std::string_view name) {
  return stringOf(ax.copyAttributeValue(element, name));
}

std::optional<platform::Rect> frameOf(const platform::CopyResult& position, const platform::CopyResult& size) {
  if (position.code != platform::ax::kSuccess || !position.value) return std::nullopt;
  if (size.code != platform::ax::kSuccess || !size.value) return std::nullopt;
  if (position.value->kind != Value::Kind::Point || size.value->kind != Value::Kind::Size) return std::nullopt;
  return platform::Rect{position.value->point.x, position.value->point.y, size.value->size.width,
                        size.value->size.height};
}

std::optional<platform::Rect> axFrame(platform::Accessibility& ax, const platform::Element& element) {
  auto position = ax.copyAttributeValue(element, "AXPosition");
  if (position.code != platform::ax::kSuccess || !position.value) return std::nullopt;
  return frameOf(position, ax.copyAttributeValue(element, "AXSize"));
}

std::vector<platform::Element> childrenOf(platform::CopyResult result) {
  std::vector<platform::Element> out;
  if (result.code != platform::ax::kSuccess || !result.value || result.value->kind != Value::Kind::List) return out;
  out.reserve(result.value->list.size());
  for (auto& item : result.value->list)
    if (item.kind == Value::Kind::Element && item.element) out.push_back(std::move(item.element));
  return out;
}

std::vector<platform::Element> axChildren(platform::Accessibility& ax, const platform::Element& element) {
  return childrenOf(ax.copyAttributeValue(element, "AXChildren"));
}

std::vector<std::string> actionsOf(platform::CopyResult r) {
  if (r.code != platform::ax::kSuccess || !r.value || r.value->kind != Value::Kind::List) return {};
  std::vector<std::string> names;
  names.reserve(r.value->list.size());
  for (auto& item : r.value->list) {
    if (item.kind != Value::Kind::Text) return {};
    names.push_back(std::move(item.text));
  }
  return names;
}

std::vector<std::string> axActions(platform::Accessibility& ax, const platform::Element& element) {
  return actionsOf(ax.copyActionNames(element));
}

std::optional<platform::WindowNumber> windowID(platform::Accessibility& ax, const platform::Element& window) {
  auto r = ax.windowNumber(window);
  if (r.code != platform::ax::kSuccess || r.number == 0) return std::nullopt;
  return r.number;
}

std::optional<platform::WindowNumber> windowID(platform::Accessibility& ax, const Value& window) {
  if (window.kind != Value::Kind::Element || !window.element) return std::nullopt;
  return windowID(ax, window.element);
}

platform::Element appElement(platform::Accessibility& ax, platform::Pid pid) {
  platform::Element app = ax.createApplication(pid);
  ax.setMessagingTimeout(app, kMessagingTimeoutSeconds);
  return app;
}

}  // namespace deskhand
