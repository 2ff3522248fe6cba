#pragma once
// Reading the accessibility interface. None of these throws: a refusal, a
// missing value and a value of another type all come back absent or empty.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace deskhand {

// Every application element is made with this messaging time-out.
constexpr float kMessagingTimeoutSeconds = 3.0f;

std::optional<platform::Value> axAttr(platform::Accessibility& ax, const platform::Element& element,
                                      std::string_view name);
std::optional<std::string> axString(platform::Accessibility& ax, const platform::Element& element,
                                    std::string_view name);
std::optional<platform::Rect> axFrame(platform::Accessibility& ax, const platform::Element& element);
std::vector<platform::Element> axChildren(platform::Accessibility& ax, const platform::Element& element);
std::vector<std::string> axActions(platform::Accessibility& ax, const platform::Element& element);
// The same readings, from answers already in hand.
std::optional<std::string> stringOf(platform::CopyResult result);
std::optional<platform::Rect> frameOf(const platform::CopyResult& position, const platform::CopyResult& size);
std::vector<platform::Element> childrenOf(platform::CopyResult result);
std::vector<std::string> actionsOf(platform::CopyResult result);

// A window element's number; 0 counts as none.
std::optional<platform::WindowNumber> windowID(platform::Accessibility& ax, const platform::Element& window);
// Same rule for a value read from an attribute: no number unless it is an element.
std::optional<platform::WindowNumber> windowID(platform::Accessibility& ax, const platform::Value& window);
platform::Element appElement(platform::Accessibility& ax, platform::Pid pid);

// The text a number gives as an attribute value: whole numbers without a
// fraction, others in their shortest exact form; booleans as 1 and 0.
std::string numberText(double value);

}  // namespace deskhand
