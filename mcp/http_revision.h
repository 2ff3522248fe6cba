#pragma once
// Which protocol versions the HTTP transport takes, and which of them has
// no sessions: from revision 2026-07-28 on, every request carries its
// version and the client's capabilities itself (in `_meta`), and is
// answered by the one server without an `Mcp-Session-Id`. The versions
// before it keep theirs, from initialize to DELETE.
#include <string_view>

#include "mcp/protocol_revision.h"

namespace deskhand::mcp {

inline bool statelessRevision(std::string_view version) { return version >= kStatelessVersion; }

inline bool knownRevision(std::string_view version) {
  if (version == kStatelessVersion) return true;
  for (std::string_view v : kSessionVersions)
    if (v == version) return true;
  return false;
}

}  // namespace deskhand::mcp
