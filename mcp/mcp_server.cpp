#include "mcp/mcp_server.h"

#include "mcp/mcp_tools.h"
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

std::string errorLine(std::string_view idText, int code, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out.append(idText);
  out.append(R"(,"error":{"code":)");
  out.append(std::to_string(code));
  out.append(R"(,"message":)");
  appendJsonString(message, out);
  out.append("}}");
  return out;
}

// How calls are matched: a string id by its value (however it was escaped),
// a number by its text, as the host wrote it (no double tells
// 123456789012345678901234567890 from 123456789012345678901234567891).
std::string idKey(const json& id, const std::string& text) { return id.is_string() ? id.dump() : text; }

std::string negotiate(const json& params) {
  if (auto asked = params.find("protocolVersion"); asked != params.end() && asked->is_string())
    for (std::string_view v : kProtocolVersions)
      if (v == asked->get_ref<const std::string&>()) return std::string(v);
  return std::string(kProtocolVersions[0]);
}

std::string initializeResult(const ProcessState& state, const json& params) {
  json out{{"protocolVersion", negotiate(params)},
           {"capabilities", {{"tools", {{"listChanged", false}}}}},
           {"serverInfo", {{"name", "deskhand"}, {"title", "deskhand"}, {"version", state.VERSION}}},
           {"instructions",
            "deskhand sees and acts on the person's desktop. Find a window with list_windows, read it with snapshot "
            "(exact names, values and refs) or screenshot, then act: element_action on a ref works in the "
            "background; click, type_text and press_key take global screen points and either a window (its "
            "application alone, in the background) or foreground: true. Take a new snapshot after the window "
            "changes."}};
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

void McpServer::result(std::string_view idText, std::string_view resultJson) {
  reply(resultLine(idText, resultJson));
}

void McpServer::error(std::string_view idText, int code, std::string_view message) {
  reply(errorLine(idText, code, message));
}

void McpServer::reply(std::string&& line) {
  if (answerInline_) return writer_.emit(std::move(line));
  // The reader never writes: a host that sends before it reads would wait
  // for the reader while the reader waits for it, and end of input would
  // never be seen.
  pool_.submit([this, line = std::move(line)]() mutable { writer_.emit(std::move(line)); });
}

void McpServer::serve(std::string_view line, bool inlineCalls) {
  answerInline_ = inlineCalls;
  auto parsed = parseRequestLine(line);
  if (!parsed) return error("null", kParseError, "Parse error");
  json& message = parsed->value;
  // Batches were taken out of the protocol in the versions spoken here.
  if (message.is_array()) return error("null", kInvalidRequest, "Invalid Request: batches are not supported");
  if (!message.is_object()) return error("null", kInvalidRequest, "Invalid Request");

  // A request's id is a string or a number; anything else cannot be answered by it.
  auto id = message.find("id");
  const bool hasId = id != message.end();
  const bool usableId = hasId && (id->is_string() || id->is_number());
  const std::string idText = usableId ? *parsed->idText : "null";
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    // A response to a request of ours (none are sent) is not answered.
    if (!hasId || message.contains("result") || message.contains("error")) return;
    return error(idText, kInvalidRequest, "Invalid Request: no method");
  }
  auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    if (!hasId) return;
    return error(idText, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
  }
  const std::string& name = method->get_ref<const std::string&>();
  json params = json::object();
  if (auto p = message.find("params"); p != message.end()) {
    if (!p->is_object()) {
      if (!hasId) return;
      return error(idText, kInvalidParams, "Invalid params: params must be an object");
    }
    params = std::move(*p);
  }
  if (!hasId) return notification(line, name, params);
  if (!usableId) return error("null", kInvalidRequest, "Invalid Request: id must be a string or a number");

  if (name == "initialize") {
    if (!params.contains("protocolVersion") || !params["protocolVersion"].is_string())
      return error(idText, kInvalidParams, "Invalid params: protocolVersion is required");
    return result(idText, initializeResult(context_.state, params));
  }
  if (name == "ping") return result(idText, "{}");
  if (name == "tools/list") return result(idText, toolListJson());
  if (name != "tools/call") return error(idText, kMethodNotFound, "Method not found: " + name);

  auto toolName = params.find("name");
  if (toolName == params.end() || !toolName->is_string())
    return error(idText, kInvalidParams, "Invalid params: name is required");
  if (!knownTool(toolName->get_ref<const std::string&>()))
    return error(idText, kInvalidParams, "Unknown tool: " + toolName->get_ref<const std::string&>());
  json arguments = json::object();
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
    if (!a->is_object()) return error(idText, kInvalidParams, "Invalid params: arguments must be an object");
    arguments = std::move(*a);
  }
  Call call{idText, idKey(*id, idText), std::make_shared<std::atomic<bool>>(false)};
  {
    std::lock_guard lock(callsMutex_);
    calls_.emplace(call.idKey, call.cancelled);
  }
  if (inlineCalls) {
    callTool(call, toolName->get_ref<const std::string&>(), arguments);
    return;
  }
  auto task = std::make_shared<std::pair<std::string, json>>(toolName->get_ref<const std::string&>(),
                                                             std::move(arguments));
  pool_.submit([this, call, task] { callTool(call, task->first, task->second); });
}

void McpServer::notification(std::string_view line, const std::string& method, const json& params) {
  if (method != "notifications/cancelled") return;  // initialized and the rest need nothing
  auto id = params.find("requestId");
  if (id == params.end() || !(id->is_string() || id->is_number())) return;
  auto text = nestedMemberText(line, "params", "requestId");
  if (!text) return;
  std::lock_guard lock(callsMutex_);
  auto [first, last] = calls_.equal_range(idKey(*id, *text));
  for (auto it = first; it != last; ++it) it->second->store(true);
}

void McpServer::callTool(const Call& call, const std::string& name, json& arguments) {
  json answer = mcp::callTool(context_, name, std::move(arguments));
  std::string text;
  finish(call, appendJson(answer, text) ? resultLine(call.idText, text)
                                        : errorLine(call.idText, kInternalError, "the result could not be encoded"));
}

void McpServer::finish(const Call& call, std::string&& response) {
  {
    std::lock_guard lock(callsMutex_);
    auto [first, last] = calls_.equal_range(call.idKey);
    for (auto it = first; it != last; ++it) {
      if (it->second == call.cancelled) {
        calls_.erase(it);
        break;
      }
    }
  }
  // A cancelled call is not answered.
  if (call.cancelled->load()) return;
  writer_.emit(std::move(response));
}

}  // namespace deskhand::mcp
