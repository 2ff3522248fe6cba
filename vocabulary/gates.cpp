/*
 * Turns the platform's answers about screen lock, capabilities and accessibility into either a
 * quiet return or a HelperError, whose code tells the kinds of refusal apart.
 */
#include "vocabulary/gates.h"

#include "vocabulary/helper_error.h"

namespace deskhand {

void requireUnlocked(Context& context) {
  auto session = context.platform.windowServer().copySessionDictionary();
  // No session, no lock entry or an entry that is not Boolean all pass, so a desktop that cannot
  // report its lock state is not refused.
  if (!session || session->kind != platform::Value::Kind::Dictionary) return;
  const platform::Value* locked = session->find("CGSSessionScreenIsLocked");
  if (locked == nullptr || locked->kind != platform::Value::Kind::Boolean) return;
  if (locked->number != 0) {
    throw HelperError("secure_desktop", "The screen is locked; the user has to unlock it first.");
  }
}

void requireCapability(Context& context, platform::Capability capability) {
  if (auto why = context.platform.system().unsupported(capability)) throw HelperError("unsupported", *why);
}

void throwAccessibilityRefused(Context& context) {
  // Asking for the grant would change nothing: say what is missing instead,
  // or a host would ask again and again.
  if (std::string why = context.platform.accessibility().unavailableReason(); !why.empty())
    throw HelperError("failed", why);
  // The third argument names the grant that is lacking, which the "failed" case above leaves out.
  throw HelperError("permission", "Accessibility is not allowed for Vantrell", "accessibility");
}

void requireAccessibility(Context& context) {
  if (!context.platform.accessibility().isProcessTrusted()) throwAccessibilityRefused(context);
}

}  // namespace deskhand
