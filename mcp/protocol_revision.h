#pragma once
// Which protocol revision serves a request. The revisions up to 2025-11-25
// are agreed once, by initialize, for a connection (the stdio process, an
// HTTP session); 2026-07-28 has no handshake: every request names its
// revision, the client's capabilities and the client in its params' `_meta`,
// and is served by what it names alone. Both are spoken on one connection:
// a request that names no revision is served by the agreed one.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace deskhand::mcp {

// The revision named per request.
inline constexpr std::string_view kStatelessVersion = "2026-07-28";
// The revisions initialize agrees, newest first.
inline constexpr std::string_view kSessionVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// The `_meta` keys of a 2026-07-28 request, and of its results.
inline constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kClientInfoKey = "io.modelcontextprotocol/clientInfo";
inline constexpr std::string_view kServerInfoKey = "io.modelcontextprotocol/serverInfo";

// The revision 2026-07-28 gives for a version it does not speak.
inline constexpr int kUnsupportedProtocolVersion = -32022;

// What a revision changes in the answers.
struct Revision {
  std::string_view version = kSessionVersions[0];
  // 2026-07-28: no initialize, ping or batches; results carry resultType and
  // the server's name, listings their cache hints.
  bool stateless = false;
  bool structured = true;  // titles, output schemas and structured content (2025-06-18 on)
  bool batches = false;    // JSON-RPC batches (2025-03-26 alone)
};

// The revision of a version of kSessionVersions, or 2026-07-28's.
Revision revisionOf(std::string_view version);

// What initialize agrees: the version asked for when it is one of
// kSessionVersions, else the newest of them (2026-07-28 has no handshake).
Revision negotiateSession(const nlohmann::json& initializeParams);

// A request its revision refuses: the JSON-RPC error's code, message and
// data (null for none).
struct RevisionError {
  int code;
  std::string message;
  nlohmann::json data;
};

// The revision a request is served by: 2026-07-28 when its params' `_meta`
// names a version (refused when it is not 2026-07-28, or the capabilities
// or client it must carry are missing or malformed), else `agreed`, the
// connection's.
struct RequestRevision {
  Revision revision;
  std::optional<RevisionError> error;
};
RequestRevision requestRevision(const nlohmann::json& params, const Revision& agreed);

// Every version spoken, newest first: server/discover's supportedVersions
// and the `supported` of an unsupported version's error.
const nlohmann::json& supportedVersions();

// The server as a result's `_meta` names it.
nlohmann::json serverInfo(std::string_view version);

// A result's JSON text (an object) as `revision` writes it: unchanged before
// 2026-07-28; from it with `"resultType": "complete"` and the server named in
// `_meta` (`serverInfoJson`, the JSON text of serverInfo's object), and for
// the cacheable results (`cacheable`: tools/list, server/discover) the time
// they stay fresh and that they are the same for every caller.
std::string revisedResult(std::string resultJson, const Revision& revision, std::string_view serverInfoJson,
                          bool cacheable = false);

}  // namespace deskhand::mcp
