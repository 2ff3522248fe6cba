#include "mcp/protocol_revision.h"

#include <array>

namespace deskhand::mcp {

using json = nlohmann::json;

namespace {

constexpr int kInvalidParams = -32602;

// How long a listing stays fresh: the tools and versions never change while
// the process runs, and a client that keeps them an hour asks an hour later.
constexpr long kListFreshMs = 3'600'000;

constexpr std::array<std::string_view, 8> kLogLevels = {"debug", "info",     "notice", "warning",
                                                        "error", "critical", "alert",  "emergency"};

RevisionError invalidMeta(std::string_view what) {
  return {kInvalidParams, "Invalid params: a 2026-07-28 request's _meta " + std::string(what), nullptr};
}

bool knownLogLevel(const json& level) {
  if (!level.is_string()) return false;
  for (std::string_view l : kLogLevels)
    if (level.get_ref<const std::string&>() == l) return true;
  return false;
}

bool isImplementation(const json& info) {
  if (!info.is_object()) return false;
  auto name = info.find("name");
  auto version = info.find("version");
  return name != info.end() && name->is_string() && version != info.end() && version->is_string();
}

}  // namespace

Revision revisionOf(std::string_view version) {
  if (version == kStatelessVersion) return {kStatelessVersion, true, true, false};
  for (std::string_view v : kSessionVersions)
    if (v == version) return {v, false, v >= "2025-06-18", v == "2025-03-26"};
  return {kSessionVersions[0], false, true, false};
}

Revision negotiateSession(const json& params) {
  if (auto asked = params.find("protocolVersion"); asked != params.end() && asked->is_string())
    for (std::string_view v : kSessionVersions)
      if (v == asked->get_ref<const std::string&>()) return revisionOf(v);
  return revisionOf(kSessionVersions[0]);
}

RequestRevision requestRevision(const json& params, const Revision& agreed) {
  auto meta = params.find("_meta");
  if (meta == params.end() || !meta->is_object()) return {agreed, std::nullopt};
  auto version = meta->find(std::string(kVersionKey));
  // A request of the handshake's revisions may carry a _meta of its own
  // (a progress token): only a named version makes it 2026-07-28's.
  if (version == meta->end()) return {agreed, std::nullopt};
  const Revision stateless = revisionOf(kStatelessVersion);
  if (!version->is_string()) return {stateless, invalidMeta("names its protocolVersion as a string")};
  const std::string& asked = version->get_ref<const std::string&>();
  if (asked != kStatelessVersion) {
    // The handshake's revisions are spoken, but agreed by initialize: a
    // request that names one is told so, beside the list to choose from.
    bool agreedByHandshake = false;
    for (std::string_view v : kSessionVersions) agreedByHandshake = agreedByHandshake || v == asked;
    std::string message = "Unsupported protocol version";
    if (agreedByHandshake)
      message += ": " + asked + " is agreed by initialize, not named per request";
    else if (asked.size() <= 64)
      message += ": " + asked;
    return {stateless, RevisionError{kUnsupportedProtocolVersion, std::move(message),
                                     {{"supported", supportedVersions()}, {"requested", asked}}}};
  }
  auto capabilities = meta->find(std::string(kCapabilitiesKey));
  if (capabilities == meta->end() || !capabilities->is_object())
    return {stateless, invalidMeta("carries the client's capabilities as an object under " +
                                   std::string(kCapabilitiesKey))};
  if (auto info = meta->find(std::string(kClientInfoKey)); info != meta->end() && !isImplementation(*info))
    return {stateless, invalidMeta("names the client, when it does, by a name and version (strings)")};
  // Nothing is ever logged, on any revision; the level is checked all the same.
  if (auto level = meta->find("io.modelcontextprotocol/logLevel"); level != meta->end() && !knownLogLevel(*level))
    return {stateless, invalidMeta("gives a log level, when it does, as one of the syslog levels")};
  return {stateless, std::nullopt};
}

const json& supportedVersions() {
  static const json versions = [] {
    json all = json::array({kStatelessVersion});
    for (std::string_view v : kSessionVersions) all.push_back(v);
    return all;
  }();
  return versions;
}

json serverInfo(std::string_view version) {
  return {{"name", "deskhand"}, {"title", "deskhand"}, {"version", version}};
}

std::string revisedResult(std::string resultJson, const Revision& revision, std::string_view serverInfoJson,
                          bool cacheable) {
  if (!revision.stateless || resultJson.empty() || resultJson.front() != '{') return resultJson;
  // The members go first, so that a result as large as a screenshot is
  // moved along once, never parsed again.
  std::string members = R"("resultType":"complete",)";
  if (cacheable) {
    members.append(R"("ttlMs":)");
    members.append(std::to_string(kListFreshMs));
    members.append(R"(,"cacheScope":"public",)");
  }
  members.append(R"("_meta":{")");
  members.append(kServerInfoKey);
  members.append(R"(":)");
  members.append(serverInfoJson);
  members.push_back('}');
  if (resultJson.size() < 2 || resultJson[1] != '}') members.push_back(',');
  resultJson.insert(1, members);
  return resultJson;
}

}  // namespace deskhand::mcp
