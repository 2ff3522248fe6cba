#pragma once
// The accessibility interface of the desktop: trust, application elements,
// attribute reads and writes, action names and actions, window numbers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/change_watch.h"
#include "platform/types.h"

namespace deskhand::platform {

// The platform's accessibility result codes. The core maps a few of them to
// its own errors; every other non-zero code is a plain failure.
namespace ax {
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kFailure = -25200;
constexpr std::int32_t kIllegalArgument = -25201;
constexpr std::int32_t kInvalidUIElement = -25202;
constexpr std::int32_t kCannotComplete = -25204;
constexpr std::int32_t kAttributeUnsupported = -25205;
constexpr std::int32_t kActionUnsupported = -25206;
// The process does not offer accessibility (it has no accessible objects).
constexpr std::int32_t kNotImplemented = -25208;
constexpr std::int32_t kAPIDisabled = -25211;
constexpr std::int32_t kNoValue = -25212;

// This helper's own codes, beyond the platform's: what a backend that
// confirms its actions saw after the application accepted one. Each means
// the action may have been carried out: never that nothing happened.
// The application was not seen to change within the time it was given.
constexpr std::int32_t kNoChangeSeen = -25290;
// The application accepted it but did not answer in time.
constexpr std::int32_t kSentNoAnswer = -25291;
// Only the element's own checked state changed: an element that can only
// be toggled (not clicked) through accessibility, whose application may act
// on clicks alone.
constexpr std::int32_t kOnlyToggled = -25292;
// Only a selection (or the focus) changed: an item of a list or table that
// its application opens or chooses on a click or a key, not on being
// selected.
constexpr std::int32_t kOnlySelected = -25293;
// Not sent: an item pressed is made the selection first (an application
// may act on whatever is selected when an item is activated), and it could
// not be. The selection may have changed; nothing else was done.
constexpr std::int32_t kNotSelected = -25294;
// Not sent: the application may still be carrying out as many earlier
// actions of this helper as it is given at once (each a modal dialog's loop).
constexpr std::int32_t kStillActing = -25295;
// Not sent: whether the element's pop-up list is open cannot be told (a
// list like its own shows where the toolkit would not have put its own), so
// opening or closing it might do the opposite.
constexpr std::int32_t kListStateUnknown = -25296;
// Not sent: the item is selected already, and the only action it offers
// toggles its selection, so it would unselect it (Qt's items).
constexpr std::int32_t kAlreadySelected = -25297;
}  // namespace ax

constexpr const char* kSecureTextFieldSubrole = "AXSecureTextField";

// The answer of a copy: a code, and on success possibly a value.
struct CopyResult {
  std::int32_t code = ax::kFailure;
  std::optional<Value> value;
  // A list of children that is not the whole: more show than were listed
  // (an object of a million rows is listed only so far).
  bool partial = false;
};

struct WindowNumberResult {
  std::int32_t code = ax::kFailure;
  WindowNumber number = 0;  // the out-slot, 0 unless the platform wrote it
};

// What copyAttributeValue (for each attribute asked) and copyActionNames
// answer for one element.
struct ElementReading {
  std::vector<CopyResult> attributes;
  CopyResult actions;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // True when this process may use the accessibility interface. Never prompts.
  virtual bool isProcessTrusted() = 0;
  // Asks the user for the grant with the platform's own prompt; the answer is not used.
  virtual void promptForTrust() = 0;
  // Why no grant could let this process use the interface (there is no bus
  // to reach it, say), in words for the person; empty when the grant is
  // all that is missing.
  virtual std::string unavailableReason() { return {}; }
  // The application element of a process. Never absent; the process need not exist.
  virtual Element createApplication(Pid pid) = 0;
  virtual void setMessagingTimeout(const Element& application, float seconds) = 0;
  virtual CopyResult copyAttributeValue(const Element& element, std::string_view attribute) = 0;
  // On success the value is a list of texts.
  virtual CopyResult copyActionNames(const Element& element) = 0;
  virtual std::int32_t performAction(const Element& element, std::string_view action) = 0;
  virtual std::int32_t setAttributeValue(const Element& element, std::string_view attribute,
                                         const Value& value) = 0;
  // For each element, in order, exactly what copyAttributeValue would answer
  // for each of `attributes`, then for each of `unlessSecure`, and what
  // copyActionNames would answer. A backend that talks to other processes
  // asks all of it together in a few round trips.
  //
  // `unlessSecure` is asked only of an element that is not a secure text
  // field (its AXSubrole, which `attributes` then holds, is not
  // AXSecureTextField): a password's value is never requested from the
  // application. For a secure field those answer kNoValue.
  virtual std::vector<ElementReading> readElements(const std::vector<Element>& elements,
                                                   const std::vector<std::string>& attributes,
                                                   const std::vector<std::string>& unlessSecure) = 0;
  // The window server's number of a window element.
  virtual WindowNumberResult windowNumber(const Element& window) = 0;
  // Notice of the application's changes to its elements (any event it sends
  // about them), for as long as the watch is held; null where they cannot
  // be watched.
  virtual std::unique_ptr<ChangeWatch> watchApplication(Pid) { return nullptr; }
};

}  // namespace deskhand::platform
