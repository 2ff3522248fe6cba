#include "axtree/element_actions.h"

#include <algorithm>

#include "axtree/element_refs.h"
#include "server/gates.h"
#include "server/helper_error.h"
#include "server/json_params.h"
#include "windows/ax_read.h"

namespace deskhand {

using json = nlohmann::json;
using platform::Value;

namespace {

bool offers(platform::Accessibility& ax, const platform::Element& element, std::string_view action) {
  auto names = axActions(ax, element);
  return std::find(names.begin(), names.end(), action) != names.end();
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
    if (!offers(ax, element, "AXPress")) throw HelperError("unsupported", *ref + " cannot be pressed");
    code = ax.performAction(element, "AXPress");
  } else if (*action == "showMenu") {
    if (!offers(ax, element, "AXShowMenu")) throw HelperError("unsupported", *ref + " has no menu");
    code = ax.performAction(element, "AXShowMenu");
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
