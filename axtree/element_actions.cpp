#include "axtree/element_actions.h"

#include <algorithm>
#include <variant>

#include "axtree/element_refs.h"
#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/ax_read.h"

namespace deskhand {

using json = nlohmann::json;
using platform::Value;

namespace {

// Whether the element offers the action. When its actions cannot be read
// because it is gone, or its application does not answer or refuses us, that
// code is given instead (the caller reports it as for any other action):
// a host must not be told that a vanished control lacks the action.
std::variant<bool, std::int32_t> offers(platform::Accessibility& ax, const platform::Element& element,
                                        std::string_view action) {
  auto read = ax.copyActionNames(element);
  switch (read.code) {
    case platform::ax::kInvalidUIElement:
    case platform::ax::kCannotComplete:
    case platform::ax::kAPIDisabled: return read.code;
    default: break;
  }
  auto names = actionsOf(std::move(read));
  return std::find(names.begin(), names.end(), action) != names.end();
}

// Performs the action when the element offers it; throws `refusal` when it does not.
std::int32_t performOffered(platform::Accessibility& ax, const platform::Element& element, std::string_view action,
                            const std::string& refusal) {
  auto offered = offers(ax, element, action);
  if (auto* code = std::get_if<std::int32_t>(&offered)) return *code;
  if (!std::get<bool>(offered)) throw HelperError("unsupported", refusal);
  return ax.performAction(element, action);
}

}  // namespace

json axAction(Context& context, const json& params) {
  requireAccessibility(context);
  const std::string* ref = readText(params, "ref");
  const std::string* action = readText(params, "action");
  if (ref == nullptr || action == nullptr) throw HelperError("failed", "axAction needs ref and action");
  platform::Element element = elementFor(context.state, *ref);

  auto& ax = context.platform.accessibility();
  std::int32_t code;
  if (*action == "press") {
    code = performOffered(ax, element, "AXPress", *ref + " cannot be pressed");
  } else if (*action == "showMenu") {
    code = performOffered(ax, element, "AXShowMenu", *ref + " has no menu");
  } else if (*action == "focus") {
    code = ax.setAttributeValue(element, "AXFocused", Value::boolean(true));
  } else if (*action == "setValue") {
    const std::string* value = readText(params, "value");
    code = ax.setAttributeValue(element, "AXValue", Value::string(value ? *value : std::string()));
  } else if (*action == "expand") {
    code = ax.setAttributeValue(element, "AXExpanded", Value::boolean(true));
  } else if (*action == "collapse") {
    code = ax.setAttributeValue(element, "AXExpanded", Value::boolean(false));
  } else if (*action == "scrollIntoView") {
    code = ax.performAction(element, "AXScrollToVisible");
  } else {
    throw HelperError("unsupported", "unknown action " + *action);
  }

  switch (code) {
    case platform::ax::kSuccess: return json::object();
    case platform::ax::kInvalidUIElement: throw HelperError("stale_ref", *ref + " is gone; read the window again");
    case platform::ax::kAttributeUnsupported:
    case platform::ax::kActionUnsupported: throw HelperError("unsupported", *ref + " does not support " + *action);
    case platform::ax::kAPIDisabled: throwAccessibilityRefused();
    default: throw HelperError("failed", *action + " on " + *ref + " failed (" + std::to_string(code) + ")");
  }
}

}  // namespace deskhand
