#include "mcp/mcp_server.h"

#include <iterator>
#include <vector>

#include "mcp/mcp_tools.h"
#include "methods/dispatch.h"
#include "server/json_writer.h"
#include "server/request_line.h"
#include "text/utf8.h"

namespace deskhand::mcp {

using json = nlohmann::json;

namespace {

// JSON-RPC's codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601, kInvalidParams = -32602,
              kInternalError = -32603;

// A response line: the id as the request wrote it, and the result's JSON text.
std::string resultLine(std::string_view idText, std::string_view resultJson) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out.append(idText);
  out.append(R"(,"result":)");
  out.append(resultJson);
  out.push_back('}');
  return out;
}

std::string errorLine(std::string_view idText, int code, std::string_view message, const json& data = nullptr) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out.append(idText);
  out.append(R"(,"error":{"code":)");
  out.append(std::to_string(code));
  out.append(R"(,"message":)");
  appendJsonString(message, out);
  if (!data.is_null()) {
    out.append(R"(,"data":)");
    out.append(data.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  out.append("}}");
  return out;
}

// How calls are matched: a string id by its value (however it was escaped),
// a number by its text, as the host wrote it (no double tells
// 123456789012345678901234567890 from 123456789012345678901234567891).
std::string idKey(const json& id, const std::string& text) { return id.is_string() ? id.dump() : text; }

constexpr std::string_view kInstructions =
    "deskhand sees and acts on the person's desktop. Find a window with list_windows, read it with snapshot "
    "(exact names, values and refs) or screenshot, then act: element_action on a ref works in the "
    "background; click, type_text and press_key take global screen points and go to the focused window, "
    "or to a named window's application alone, in the background. A ref (e12) names its element for as "
    "long as the element exists, in every snapshot, find and observation; an action on one that has gone "
    "answers stale_ref. Acting tools answer what changed.";

const json& serverCapabilities() {
  static const json capabilities{{"tools", {{"listChanged", false}}}};
  return capabilities;
}

std::string initializeResult(const ProcessState& state, std::string_view version) {
  json out{{"protocolVersion", version},
           {"capabilities", serverCapabilities()},
           {"serverInfo", serverInfo(state.VERSION)},
           {"instructions", kInstructions}};
  return out.dump();
}

// server/discover's result before revisedResult adds what every result of
// 2026-07-28 carries (the server's name among it).
std::string discoverResult() {
  json out{{"supportedVersions", supportedVersions()},
           {"capabilities", serverCapabilities()},
           {"instructions", kInstructions}};
  return out.dump();
}

}  // namespace

std::unique_ptr<LineServer> mcpProtocol(Context context, LineSink& sink, TaskPool& pool) {
  return std::make_unique<McpServer>(context, sink, pool);
}

void McpServer::serveLine(std::string_view bytes) {
  if (bytes.empty()) return;
  std::string replaced;
  serve(replaceInvalidUtf8(bytes, replaced) ? std::string_view(replaced) : bytes, false);
}

void McpServer::serveInline(std::string_view bytes) {
  if (bytes.empty()) return;
  serve(validUtf8(bytes), true);
}

struct McpServer::Batch {
  std::mutex mutex;
  std::vector<std::string> responses;
  std::size_t pending;  // messages not yet answered, and one for the reading of the batch
  // An exchange's: where its answer goes, and whether it is one message
  // (answered by itself, not as an array).
  Answer answer;
  bool single = false;
  int error = 0;  // the last error answered
};

void McpServer::emit(std::string&& line) {
  if (answerInline_.load() || std::this_thread::get_id() != reader_.load()) return writer_.emit(std::move(line));
  side_.post(std::move(line));
}

void McpServer::reply(const BatchPtr& batch, std::optional<std::string> response) {
  if (!batch) {
    if (response) emit(std::move(*response));
    return;
  }
  std::optional<std::string> all;
  Answer answer;
  int code = 0;
  {
    std::lock_guard lock(batch->mutex);
    if (response) batch->responses.push_back(std::move(*response));
    if (--batch->pending > 0) return;
    answer = std::move(batch->answer);
    code = batch->single ? batch->error : 0;
    // Notifications alone are not answered.
    if (batch->responses.empty() && !answer) return;
    if (batch->single && answer && !batch->responses.empty()) {
      all = std::move(batch->responses.front());
    } else if (!batch->responses.empty()) {
      all.emplace("[");
      for (std::size_t i = 0; i < batch->responses.size(); ++i) {
        if (i > 0) all->push_back(',');
        all->append(batch->responses[i]);
      }
      all->push_back(']');
    }
  }
  if (answer) return answer(std::move(all), code);
  emit(std::move(*all));
}

void McpServer::result(const BatchPtr& batch, std::string_view idText, std::string_view resultJson) {
  reply(batch, resultLine(idText, resultJson));
}

void McpServer::error(const BatchPtr& batch, std::string_view idText, int code, std::string_view message,
                      const json& data) {
  if (batch) {
    std::lock_guard lock(batch->mutex);
    batch->error = code;
  }
  reply(batch, errorLine(idText, code, message, data));
}

void McpServer::serve(std::string_view line, bool inlineCalls) {
  answerInline_ = inlineCalls;
  reader_.store(std::this_thread::get_id());
  auto parsed = parseRequestLine(line);
  if (!parsed) return error(nullptr, "null", kParseError, "Parse error");
  json& message = parsed->value;
  if (message.is_array()) {
    // Batches are in protocol 2025-03-26 alone: taken out of the versions after it.
    if (!agreed().batches) return error(nullptr, "null", kInvalidRequest, "Invalid Request: batches are not supported");
    return serveBatch(message, inlineCalls, nullptr);
  }
  serveMessage(message, parsed->idText, inlineCalls, nullptr, line);
}

void McpServer::serveExchange(std::string_view body, Answer answer) {
  auto batch = std::make_shared<Batch>();
  batch->answer = std::move(answer);
  batch->single = true;
  batch->pending = 1;
  std::string replaced;
  if (replaceInvalidUtf8(body, replaced)) body = replaced;
  auto parsed = parseRequestLine(body);
  if (!parsed) return error(batch, "null", kParseError, "Parse error");
  json& message = parsed->value;
  if (message.is_array()) {
    if (!agreed().batches) return error(batch, "null", kInvalidRequest, "Invalid Request: batches are not supported");
    return serveBatch(message, false, batch);
  }
  batch->pending = 2;
  serveMessage(message, parsed->idText, false, batch, body);
  reply(batch, std::nullopt);
}

void McpServer::serveBatch(json& messages, bool inlineCalls, BatchPtr batch) {
  if (messages.empty()) return error(batch, "null", kInvalidRequest, "Invalid Request: an empty batch");
  if (!batch) batch = std::make_shared<Batch>();
  batch->single = false;
  batch->pending = messages.size() + 1;
  for (auto& message : messages) {
    std::optional<std::string> idText;
    if (message.is_object())
      if (auto id = message.find("id"); id != message.end()) idText = id->dump();
    if (message.is_array()) {
      error(batch, "null", kInvalidRequest, "Invalid Request");
      continue;
    }
    serveMessage(message, idText, inlineCalls, batch, {});
  }
  reply(batch, std::nullopt);
}

void McpServer::serveMessage(json& message, const std::optional<std::string>& idTextAsWritten, bool inlineCalls,
                             const BatchPtr& batch, std::string_view line) {
  if (!message.is_object()) return error(batch, "null", kInvalidRequest, "Invalid Request");

  // A request's id is a string or a number; anything else cannot be answered by it.
  auto id = message.find("id");
  const bool hasId = id != message.end();
  const bool usableId = hasId && (id->is_string() || id->is_number());
  const std::string idText = usableId ? *idTextAsWritten : "null";
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    // A response to a request of ours (none are sent) is not answered.
    if (!hasId || message.contains("result") || message.contains("error")) return reply(batch, std::nullopt);
    return error(batch, idText, kInvalidRequest, "Invalid Request: no method");
  }
  auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    if (!hasId) return reply(batch, std::nullopt);
    return error(batch, idText, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
  }
  const std::string& name = method->get_ref<const std::string&>();
  json params = json::object();
  if (auto p = message.find("params"); p != message.end()) {
    if (!p->is_object()) {
      if (!hasId) return reply(batch, std::nullopt);
      return error(batch, idText, kInvalidParams, "Invalid params: params must be an object");
    }
    params = std::move(*p);
  }
  if (!hasId) {
    notification(line, name, params);
    return reply(batch, std::nullopt);
  }
  if (!usableId) return error(batch, "null", kInvalidRequest, "Invalid Request: id must be a string or a number");

  // The handshake is the older revisions' own: a request that names
  // 2026-07-28 in its _meta, which has none, is told there is no such method.
  if (name == "initialize") {
    if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object())
      if (auto v = meta->find(kVersionKey); v != meta->end() && v->is_string() &&
                                            v->get_ref<const std::string&>() == kStatelessVersion)
        return error(batch, idText, kMethodNotFound, "Method not found: initialize (not in 2026-07-28)");
    if (!params.contains("protocolVersion") || !params["protocolVersion"].is_string())
      return error(batch, idText, kInvalidParams, "Invalid params: protocolVersion is required");
    const Revision agreed = negotiateSession(params);
    for (std::size_t i = 0; i < std::size(kSessionVersions); ++i)
      if (kSessionVersions[i] == agreed.version) agreed_.store(i);
    return result(batch, idText, initializeResult(context_.state, agreed.version));
  }
  auto [revision, refused] = requestRevision(params, agreed());
  if (refused) return error(batch, idText, refused->code, refused->message, refused->data);
  if (revision.stateless) {
    // Batches left the protocol with 2025-06-18; ping and the handshake with 2026-07-28.
    if (batch && !batch->single) return error(batch, idText, kInvalidRequest, "Invalid Request: 2026-07-28 has no batches");
    if (name == "server/discover")
      return result(batch, idText, revisedResult(discoverResult(), revision, serverInfoJson_, true));
    if (name == "ping") return error(batch, idText, kMethodNotFound, "Method not found: ping (not in 2026-07-28)");
  } else {
    if (name == "server/discover")
      return error(batch, idText, kInvalidParams,
                   "Invalid params: server/discover is 2026-07-28's: its _meta names the protocolVersion and "
                   "carries the clientCapabilities");
    if (name == "ping") return result(batch, idText, "{}");
  }
  if (name == "tools/list")
    return result(batch, idText, revisedResult(toolListJson(revision.structured), revision, serverInfoJson_, true));
  if (name != "tools/call") return error(batch, idText, kMethodNotFound, "Method not found: " + name);

  auto toolName = params.find("name");
  if (toolName == params.end() || !toolName->is_string())
    return error(batch, idText, kInvalidParams, "Invalid params: name is required");
  if (!knownTool(toolName->get_ref<const std::string&>()))
    return error(batch, idText, kInvalidParams, "Unknown tool: " + toolName->get_ref<const std::string&>());
  auto call = std::make_shared<Call>();
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
    if (!a->is_object()) return error(batch, idText, kInvalidParams, "Invalid params: arguments must be an object");
    call->arguments = std::move(*a);
  } else {
    call->arguments = json::object();
  }
  call->idText = idText;
  call->idKey = idKey(*id, idText);
  call->batch = batch;
  call->tool = std::move(toolName->get_ref<std::string&>());
  call->revision = revision;
  {
    std::lock_guard lock(callsMutex_);
    calls_.emplace(call->idKey, call.get());
  }
  if (inlineCalls) return callTool(*call);
  if (waitsOnDesktop(toolMethod(call->tool))) return startWait(call);
  pool_.submit([this, call] { callTool(*call); });
}

void McpServer::notification(std::string_view line, const std::string& method, const json& params) {
  if (method != "notifications/cancelled") return;  // initialized and the rest need nothing
  auto id = params.find("requestId");
  if (id == params.end() || !(id->is_string() || id->is_number())) return;
  // A number is matched by its text as written (in a batch, as read).
  std::optional<std::string> text = line.empty() ? std::optional<std::string>(id->dump())
                                                 : nestedMemberText(line, "params", "requestId");
  if (!text) return;
  std::lock_guard lock(callsMutex_);
  auto [first, last] = calls_.equal_range(idKey(*id, *text));
  for (auto it = first; it != last; ++it) it->second->cancelled.store(true);
  if (first != last) waits_.wake();  // a wait among them ends now, not at its next look
}

void McpServer::callTool(Call& call) {
  Context context = context_;
  context.cancelled = &call.cancelled;
  auto answer = mcp::callTool(context, call.tool, std::move(call.arguments), call.revision.structured);
  finish(call, answer ? resultLine(call.idText, revisedResult(std::move(*answer), call.revision, serverInfoJson_))
                      : errorLine(call.idText, kInternalError, "the result could not be encoded"));
}

void McpServer::startWait(const std::shared_ptr<Call>& call) {
  // Every answer of the call's, as its revision words a result.
  auto answerWith = [this](const std::shared_ptr<Call>& c, std::optional<std::string> answer) {
    finish(*c, answer ? resultLine(c->idText, revisedResult(std::move(*answer), c->revision, serverInfoJson_))
                      : errorLine(c->idText, kInternalError, "the result could not be encoded"));
  };
  auto prepared = prepareCall(call->tool, std::move(call->arguments));
  if (auto* answered = std::get_if<std::optional<std::string>>(&prepared)) return answerWith(call, std::move(*answered));
  auto shared = std::make_shared<PreparedCall>(std::move(std::get<PreparedCall>(prepared)));
  Context context = context_;
  context.cancelled = &call->cancelled;
  auto wait = beginWait(context, std::string(shared->method), shared->params);
  auto done = [call, shared, answerWith](std::optional<json> result, std::exception_ptr failed) {
    answerWith(call, finishCall(*shared, std::move(result), failed, call->revision.structured));
  };
  if (!waits_.submit(std::move(wait), std::move(done)))
    answerWith(call, toolFailure("failed", tooManyWaits(waits_.maxPending())));
}

void McpServer::finish(Call& call, std::string&& response) {
  {
    std::lock_guard lock(callsMutex_);
    auto [first, last] = calls_.equal_range(call.idKey);
    for (auto it = first; it != last; ++it) {
      if (it->second == &call) {
        calls_.erase(it);
        break;
      }
    }
  }
  // A cancelled call is not answered.
  if (call.cancelled.load()) return reply(call.batch, std::nullopt);
  reply(call.batch, std::move(response));
}

}  // namespace deskhand::mcp
