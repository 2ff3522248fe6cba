/*
 * Reports the screen capture and accessibility grants, and asks for those still missing. A request
 * triggers the system's own prompt and then opens the matching settings page through the main
 * queue. The answer does not wait for the person's decision, so a caller learns the outcome by
 * asking for the state again.
 */
#include "desktop/permissions.h"

#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

// What makes an address: a scheme (a letter, then letters, digits, "+", "-",
// "."), a colon, and no blanks or control characters anywhere.
bool formsAddress(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) return false;
  // The first character was checked above, so digits and signs are accepted only from the second
  // on: "a1:b" passes and "1a:b" does not.
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

json permissions(Context& context) {
  bool screen = context.platform.screenCapture().preflightAccess();
  bool accessibility = context.platform.accessibility().isProcessTrusted();
  return json{{"screen", screen}, {"accessibility", accessibility}};
}

void openSettings(Context& context, std::string_view anchor) {
  std::string address = context.platform.workspace().privacySettingsAddress();
  address.append(anchor);
  // Where the platform's settings address does not form a valid one with the anchor, nothing is
  // opened and no error is raised.
  if (!formsAddress(address)) return;
  platform::Workspace& workspace = context.platform.workspace();
  // The address is copied because the task may run after this function has returned. The workspace
  // is held by reference and must outlive the queued task.
  context.mainQueue.submit([&workspace, address] { workspace.openURL(address); });
}

json requestPermissions(Context& context, const json& params) {
  const std::string* grant = readText(params, "grant");
  std::string cannotGrant;
  // Without a grant named, both blocks run; one already given is skipped without a prompt.
  if (grant == nullptr || *grant == "accessibility") {
    auto& ax = context.platform.accessibility();
    if (!ax.isProcessTrusted()) {
      // Kept rather than thrown here, so that a request for both grants still reaches the screen
      // prompt below.
      cannotGrant = ax.unavailableReason();
      if (cannotGrant.empty()) {
        ax.promptForTrust();
        openSettings(context, "Privacy_Accessibility");
      }
    }
  }
  if (grant == nullptr || *grant == "screen") {
    auto& capture = context.platform.screenCapture();
    if (!capture.preflightAccess()) {
      capture.requestAccess();
      openSettings(context, "Privacy_ScreenCapture");
    }
  }
  // A prompt that cannot help would leave the host asking forever.
  if (!cannotGrant.empty()) throw HelperError("failed", cannotGrant);
  return json::object();
}

}  // namespace deskhand
