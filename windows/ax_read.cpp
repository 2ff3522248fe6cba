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

std::optional<std::string> axString(platform::Accessibility& ax, const platform::Element& element,
                                    std::string_view name) {
  auto v = axAttr(ax, element, name);
  if (!v) return std::nullopt;
  if (v->kind == Value::Kind::Text) {
    if (v->text.empty()) return std::nullopt;
    return std::move(v->text);
  }
  if (v->isNumber()) return numberText(v->number);
  return std::nullopt;
}

std::optional<platform::Rect> axFrame(platform::Accessibility& ax, const platform::Element& element) {
  auto position = axAttr(ax, element, "AXPosition");
  if (!position) return std::nullopt;
  auto size = axAttr(ax, element, "AXSize");
  if (!size) return std::nullopt;
  if (position->kind != Value::Kind::Point || size->kind != Value::Kind::Size) return std::nullopt;
  return platform::Rect{position->point.x, position->point.y, size->size.width, size->size.height};
}

std::vector<platform::Element> axChildren(platform::Accessibility& ax, const platform::Element& element) {
  std::vector<platform::Element> out;
  auto v = axAttr(ax, element, "AXChildren");
  if (!v || v->kind != Value::Kind::List) return out;
  out.reserve(v->list.size());
  for (auto& item : v->list)
    if (item.kind == Value::Kind::Element && item.element) out.push_back(std::move(item.element));
  return out;
}

std::vector<std::string> axActions(platform::Accessibility& ax, const platform::Element& element) {
  auto r = ax.copyActionNames(element);
  if (r.code != platform::ax::kSuccess || !r.value || r.value->kind != Value::Kind::List) return {};
  std::vector<std::string> names;
  names.reserve(r.value->list.size());
  for (auto& item : r.value->list) {
    if (item.kind != Value::Kind::Text) return {};
    names.push_back(std::move(item.text));
  }
  return names;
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
