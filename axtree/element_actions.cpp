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

// A disabled element does nothing when acted on, and some applications
// answer yes all the same: it is refused before anything is sent. An
// element whose state cannot be read is left to the action's own answer.
void refuseDisabled(platform::Accessibility& ax, const platform::Element& element, const std::string& ref) {
  auto enabled = ax.copyAttributeValue(element, "AXEnabled");
  if (enabled.code == platform::ax::kSuccess && enabled.value && enabled.value->kind == Value::Kind::Boolean &&
      enabled.value->number == 0)
    throw HelperError("failed", ref + " is disabled");
}

// What a code means, in words, for the message of a failed action. The
// codes of an action that was sent say so: a host must not take it for one
// that did nothing, and do it again.
std::string failure(const std::string& action, const std::string& ref, std::int32_t code) {
  namespace ax = platform::ax;
  const std::string tail = " (" + std::to_string(code) + ")";
  switch (code) {
    case ax::kNoChangeSeen: return action + " on " + ref + " was sent, but no change was seen" + tail;
    case ax::kSentNoAnswer:
      return action + " on " + ref + " was sent, but the application did not answer in time; it may have acted" + tail;
    case ax::kStillActing:
      return action + " on " + ref +
             " was not sent: the application may still be carrying out earlier actions (modal dialogs they opened)" +
             tail;
    case ax::kOnlyToggled:
      return action + " on " + ref +
             " was sent, but only its checked state changed: the application was not seen to act on it (it can be"
             " toggled, not clicked, through accessibility; a click with the mouse does what a person's does)" + tail;
    default: break;
  }
  std::string why;
  switch (code) {
    case ax::kFailure: why = "the application reported an error"; break;
    case ax::kIllegalArgument: why = "the application does not take that value"; break;
    case ax::kCannotComplete: why = "the application did not answer in time, or refused"; break;
    case ax::kNotImplemented: why = "the application offers no accessibility"; break;
    case ax::kNoValue: why = "the application gave no answer"; break;
    default: why = "the platform reported an error"; break;
  }
  return action + " on " + ref + " failed: " + why + tail;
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
  const bool acts = *action == "press" || *action == "showMenu" || *action == "setValue" || *action == "expand" ||
                    *action == "collapse";
  if (acts) refuseDisabled(ax, element, *ref);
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
    case platform::ax::kAPIDisabled: throwAccessibilityRefused(context);
    default: throw HelperError("failed", failure(*action, *ref, code));
  }
}

}  // namespace deskhand
