#include "server/server.h"

#include <memory>

#include "methods/dispatch.h"
#include "server/json_writer.h"
#include "server/request_line.h"
#include "text/utf8.h"
#include "vocabulary/helper_error.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

std::string errorResponse(std::string_view idText, std::string_view code, std::string_view message,
                          const std::optional<std::string>& grant) {
  std::string out = "{\"id\":";
  out.append(idText);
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
  auto parsed = parseRequestLine(line);
  if (!parsed || !parsed->idText) return std::nullopt;
  json& request = parsed->value;

  // Moved, never copied: copying a value nested very deep would recurse.
  Request served;
  served.idText = std::move(*parsed->idText);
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
  if (waitsOnDesktop(request->method)) {
    // Driven by the waits' lane: it holds no worker while it waits.
    auto wait = beginWait(context_, request->method, request->params);
    auto done = [this, idText = request->idText](std::optional<json> answer, std::exception_ptr failed) {
      writer_.emit(response(idText, std::move(answer), failed));
    };
    if (waits_.submit(std::move(wait), std::move(done))) return;
    pool_.submit([this, idText = std::move(request->idText)] {
      writer_.emit(errorResponse(idText, "failed", tooManyWaits(waits_.maxPending()), std::nullopt));
    });
    return;
  }
  auto served = std::make_shared<Request>(std::move(*request));
  pool_.submit([this, served] { answer(served->idText, served->method, served->params); });
}

void Server::serveInline(std::string_view bytes) {
  if (bytes.empty()) return;
  auto request = parse(validUtf8(bytes));
  if (request) answer(request->idText, request->method, request->params);
}

void Server::answer(std::string_view idText, const std::string& method, const json& params) {
  std::optional<json> result;
  std::exception_ptr failed;
  try {
    result = handle(context_, method, params);
  } catch (...) {
    failed = std::current_exception();
  }
  writer_.emit(response(idText, std::move(result), failed));
}

std::string Server::response(std::string_view idText, std::optional<json> answer, std::exception_ptr failed) {
  try {
    if (failed != nullptr) std::rethrow_exception(failed);
    std::string out = "{\"id\":";
    out.append(idText);
    out.append(",\"result\":");
    if (!appendJson(*answer, out)) return errorResponse(idText, "failed", "the result could not be encoded", std::nullopt);
    out.push_back('}');
    return out;
  } catch (const HelperError& e) {
    return errorResponse(idText, e.code(), e.message(), e.grant());
  } catch (const std::exception& e) {
    return errorResponse(idText, "failed", e.what(), std::nullopt);
  } catch (...) {
    return errorResponse(idText, "failed", "the request failed", std::nullopt);
  }
}

}  // namespace deskhand
