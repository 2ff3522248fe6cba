/*
 * Fills the process-wide state in the order the header declares its members, whatever order the
 * list below has, and loads the Unicode data once they all exist.
 */
#include "vocabulary/process_state.h"

#include "text/graphemes.h"
#include "vocabulary/actionable_roles.h"
#include "vocabulary/key_codes.h"

namespace deskhand {

ProcessState::ProcessState(platform::Platform& platform)
    : VERSION("0.1.0"),
      INJECTED_TAG(0x0A11C0DE),
      ACTIONABLE_ROLES(makeActionableRoles()),
      KEY_CODES(makeKeyCodes()),
      eventSource(platform.events().createSource(platform::cg::kSourceStatePrivate)),
      application(platform.system().sharedApplication()) {
  // Before any worker thread exists.
  loadUnicodeData();
}

}  // namespace deskhand
