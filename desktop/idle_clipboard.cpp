#include "desktop/idle_clipboard.h"

#include <cmath>

#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"

namespace deskhand {

using json = nlohmann::json;

json idle(Context& context) {
  requireCapability(context, platform::Capability::IdleTime);
  double seconds = context.platform.events().secondsSinceLastEventType(platform::cg::kSourceStateHIDSystem,
                                                                       platform::cg::kAnyInputEventType);
  // A platform answer that is not a number gives 0; one too large saturates.
  std::int64_t ms = std::isnan(seconds) ? 0 : saturatingInt64(seconds * 1000);
  // Whole milliseconds, with the fraction cut off: 1.5 seconds gives 1500.
  return json{{"ms", ms}};
}

json clipboardRead(Context& context) {
  requireCapability(context, platform::Capability::Clipboard);
  auto read = context.platform.pasteboard().stringForType(platform::kPasteboardTypeString);
  // An owner that did not hand its text over is no empty clipboard.
  if (!read.failure.empty()) throw PlatformFailure(read.failure);
  return json{{"text", read.text ? std::move(*read.text) : std::string()}};
}

json clipboardWrite(Context& context, const json& params) {
  requireCapability(context, platform::Capability::Clipboard);
  auto& pasteboard = context.platform.pasteboard();
  pasteboard.clearContents();
  const std::string* text = readText(params, "text");
  // Both branches name strings, so neither is copied: a text may be of many
  // megabytes.
  const std::string none;
  const std::string& given = text != nullptr ? *text : none;
  // A clipboard that did not take the text is no success.
  if (!pasteboard.setString(given, platform::kPasteboardTypeString))
    throw PlatformFailure("the clipboard did not take the text");
  return json::object();
}

}  // namespace deskhand
