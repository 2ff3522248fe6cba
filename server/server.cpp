#include "server/server.h"

#include <memory>

#include "server/dispatch.h"
#include "server/helper_error.h"
#include "server/json_writer.h"
#include "server/utf8.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

std::string errorResponse(const json& id, std::string_view code, std::string_view message,
                          const std::optional<std::string>& grant) {
  std::string out = "{\"id\":";
  appendJson(id, out);  // ids come from the parser: always encodable
  out.append(",\"error\":{\"code\":");
  appendJsonString(code, out);
  out.append(",\"message\":");
  appendJsonString(message, out);
  if (grant) {
    out.append(",\"grant\":");
    appendJsonString(*grant, out);
  }
  out.append("}}");
  return out;
}

}  // namespace

void Server::serveLine(std::string_view bytes) {
  if (bytes.empty()) return;
  std::string replaced;
  if (replaceInvalidUtf8(bytes, replaced)) {
    serve(replaced);
  } else {
    serve(bytes);
  }
}

std::optional<Server::Request> Server::parse(std::string_view line) {
  json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return std::nullopt;
  auto idIt = request.find("id");
  if (idIt == request.end()) return std::nullopt;

  // Moved, never copied: copying a value nested very deep would recurse.
  Request served;
  served.id = std::move(*idIt);
  if (auto m = request.find("method"); m != request.end() && m->is_string()) {
    served.method = std::move(m->get_ref<std::string&>());
  }
  if (auto p = request.find("params"); p != request.end() && p->is_object()) {
    served.params = std::move(*p);
  }
  return served;
}

void Server::serve(std::string_view line) {
  auto request = parse(line);
  if (!request) return;
  auto served = std::make_shared<Request>(std::move(*request));
  pool_.submit([this, served] { answer(served->id, served->method, served->params); });
}

void Server::serveInline(std::string_view bytes) {
  if (bytes.empty()) return;
  auto request = parse(validUtf8(bytes));
  if (request) answer(request->id, request->method, request->params);
}

void Server::answer(const json& id, const std::string& method, const json& params) {
  std::string response;
  try {
    json result = handle(context_, method, params);
    response = "{\"id\":";
    appendJson(id, response);
    response.append(",\"result\":");
    if (!appendJson(result, response)) {
      response = errorResponse(id, "failed", "the result could not be encoded", std::nullopt);
    } else {
      response.push_back('}');
    }
  } catch (const HelperError& e) {
    response = errorResponse(id, e.code(), e.message(), e.grant());
  } catch (const std::exception& e) {
    response = errorResponse(id, "failed", e.what(), std::nullopt);
  } catch (...) {
    response = errorResponse(id, "failed", "the request failed", std::nullopt);
  }
  writer_.emit(std::move(response));
}

}  // namespace deskhand
