#include "axtree/element_actions.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "axtree/element_refs.h"
#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/ax_read.h"
#include "windows/window_inventory.h"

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

bool editsText(platform::Accessibility& ax, const platform::Element& element) {
  auto role = axString(ax, element, "AXRole");
  return role && (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox");
}

// A click at the element's middle, which does what a person's click does
// wherever the accessibility action does not.
std::optional<std::string> clickStep(platform::Accessibility& ax, const platform::Element& element) {
  auto frame = axFrame(ax, element);
  if (!frame || frame->width <= 0 || frame->height <= 0) return std::nullopt;
  return "a click at " + numberText(std::round(frame->x + frame->width / 2)) + "," +
         numberText(std::round(frame->y + frame->height / 2)) + " (its middle) does what a person's does";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// What works on an element that lacks the action asked for: the actions it
// does offer, typing for text, and a click for anything that shows.
std::optional<std::string> insteadOf(platform::Accessibility& ax, const platform::Element& element,
                                     std::string_view action) {
  std::vector<std::string> steps;
  const auto offered = axActions(ax, element);
  auto has = [&](std::string_view name) { return std::find(offered.begin(), offered.end(), name) != offered.end(); };
  if (action != "showMenu" && has("AXShowMenu")) steps.emplace_back("it has a menu: showMenu opens it");
  if (action != "press" && has("AXPress")) steps.emplace_back("it can be pressed: press");
  if (editsText(ax, element)) steps.emplace_back("to enter text, focus it and type the text");
  if (action == "showMenu") {
    if (auto frame = axFrame(ax, element); frame && frame->width > 0 && frame->height > 0)
      steps.push_back("a right click at " + numberText(std::round(frame->x + frame->width / 2)) + "," +
                      numberText(std::round(frame->y + frame->height / 2)) +
                      " (its middle) opens what a person's would");
  } else if (auto click = clickStep(ax, element)) {
    steps.push_back(*click);
  }
  if (steps.empty()) return std::nullopt;
  return joined(steps);
}

// Performs the action when the element offers it; throws `refusal` when it does not.
std::int32_t performOffered(platform::Accessibility& ax, const platform::Element& element, std::string_view action,
                            std::string_view request, const std::string& refusal) {
  auto offered = offers(ax, element, action);
  if (auto* code = std::get_if<std::int32_t>(&offered)) return *code;
  if (!std::get<bool>(offered)) throw HelperError("unsupported", refusal, std::nullopt, insteadOf(ax, element, request));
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

// The message of a failed action. Codes the platform gives keep the one
// callers parse, "<action> on <ref> failed (<code>)"; the helper's own codes
// for an action that was sent say so: a host must not take it for one that
// did nothing, and do it again.
std::string failure(const std::string& action, const std::string& ref, std::int32_t code) {
  namespace ax = platform::ax;
  const std::string tail = " (" + std::to_string(code) + ")";
  // What opens or chooses an item when a press only selects it.
  static const std::string kItemSteps =
      "(an item of an open combo box's list is chosen by a click with the mouse on its frame, an item of another"
      " list opened by a double click on its frame, or by Enter once it has the focus)";
  switch (code) {
    case ax::kNoChangeSeen: return action + " on " + ref + " was sent, but no change was seen" + tail;
    case ax::kSentNoAnswer:
      return action + " on " + ref + " was sent, but the application did not answer in time; it may have acted" + tail;
    case ax::kStillActing:
      return action + " on " + ref +
             " was not sent: the application may still be carrying out earlier actions (modal dialogs they opened)" +
             tail;
    case ax::kListStateUnknown:
      return action + " on " + ref +
             " was not sent: it cannot be told whether its list is open (a list like its own shows, but not where"
             " its own would)" + tail;
    case ax::kOnlyToggled:
      return action + " on " + ref +
             " was sent, but only its checked state changed: the application was not seen to act on it (it can be"
             " toggled, not clicked, through accessibility; a click with the mouse does what a person's does)" + tail;
    case ax::kOnlySelected:
      return action + " on " + ref +
             " was sent, but only the selection changed: the application was not seen to open or choose it " +
             kItemSteps + tail;
    case ax::kNotSelected:
      return action + " on " + ref +
             " was not sent: the item could not be made the selection first, and an application may act on the"
             " selected item instead (a double click with the mouse on its frame selects and opens it)" + tail;
    case ax::kAlreadySelected:
      return action + " on " + ref +
             " was not sent: the item is selected already, and the only action it offers would unselect it " +
             kItemSteps + tail;
    default: return action + " on " + ref + " failed" + tail;
  }
}

// The range a value lies in, as the element states it.
std::optional<std::string> rangeOf(platform::Accessibility& ax, const platform::Element& element) {
  auto low = axAttr(ax, element, "AXMinValue");
  auto high = axAttr(ax, element, "AXMaxValue");
  if (!low || !high || !low->isNumber() || !high->isNumber() || low->number >= high->number) return std::nullopt;
  return numberText(low->number) + " to " + numberText(high->number);
}

// What the code means, and what works instead where the helper can tell.
std::optional<std::string> stepAfter(platform::Accessibility& ax, const platform::Element& element,
                                     const std::string& action, std::int32_t code) {
  namespace pax = platform::ax;
  const bool writesText = action == "setValue" && editsText(ax, element);
  const std::string lookFirst = "read the window to see whether it acted before doing it again";
  switch (code) {
    case pax::kNoChangeSeen:
      if (writesText) return std::string("it did not take the value: focus it and type the text instead");
      if (auto click = clickStep(ax, element)) return lookFirst + "; " + *click;
      return lookFirst;
    case pax::kSentNoAnswer: return lookFirst;
    case pax::kListStateUnknown:
      return std::string("Escape, with its window in front, closes the list that is open; then read the window again");
    case pax::kOnlyToggled: return clickStep(ax, element);
    case pax::kFailure: return std::string("the application reported an error");
    case pax::kIllegalArgument: {
      std::string why = "the application does not take that value";
      if (action == "setValue")
        if (auto range = rangeOf(ax, element)) why += ": it takes a number from " + *range;
      if (writesText) why += "; focus it and type the text instead";
      return why;
    }
    case pax::kCannotComplete: return std::string("the application did not answer in time, or refused");
    case pax::kNotImplemented: return std::string("the application offers no accessibility: use screenshots and clicks");
    case pax::kNoValue: return std::string("the application gave no answer");
    default: return std::nullopt;
  }
}

// A positional ref to a window that has no tree cannot be had by reading
// the window again: the step that works is a screenshot and clicks.
std::optional<std::string> withoutTree(Context& context, const std::string& ref) {
  if (ref.empty() || ref.front() != 'w') return std::nullopt;
  auto dot = ref.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  auto id = parseUInt32Id(ref.substr(1, dot - 1));
  if (!id || !windowInfo(context.platform, *id)) return std::nullopt;
  try {
    auto [root, pid] = axWindow(context.platform, *id);
    auto children = context.platform.accessibility().copyAttributeValue(root, "AXChildren");
    if (children.code != platform::ax::kNotImplemented) return std::nullopt;
  } catch (const HelperError&) {
  }
  return "window " + std::to_string(*id) + " has no accessibility tree to read: use screenshots and clicks";
}

}  // namespace

json axAction(Context& context, const json& params) {
  requireAccessibility(context);
  const std::string* ref = readText(params, "ref");
  const std::string* action = readText(params, "action");
  if (ref == nullptr || action == nullptr) throw HelperError("failed", "axAction needs ref and action");
  platform::Element element;
  try {
    element = elementFor(context.state, *ref);
  } catch (const HelperError& e) {
    if (e.code() != "stale_ref") throw;
    if (auto step = withoutTree(context, *ref)) throw e.withStep(*step);
    throw;
  }

  auto& ax = context.platform.accessibility();
  std::int32_t code;
  const bool acts = *action == "press" || *action == "showMenu" || *action == "setValue" || *action == "expand" ||
                    *action == "collapse";
  if (acts) refuseDisabled(ax, element, *ref);
  if (*action == "press") {
    code = performOffered(ax, element, "AXPress", *action, *ref + " cannot be pressed");
  } else if (*action == "showMenu") {
    code = performOffered(ax, element, "AXShowMenu", *action, *ref + " has no menu");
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
    case platform::ax::kActionUnsupported:
      throw HelperError("unsupported", *ref + " does not support " + *action, std::nullopt,
                        insteadOf(ax, element, *action));
    case platform::ax::kAPIDisabled: throwAccessibilityRefused(context);
    default: throw HelperError("failed", failure(*action, *ref, code), std::nullopt, stepAfter(ax, element, *action, code));
  }
}

}  // namespace deskhand
