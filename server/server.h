#pragma once
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/line_server.h"
#include "server/output.h"
#include "server/task_pool.h"
#include "server/wait_lane.h"
#include "vocabulary/context.h"

namespace deskhand {

// The line protocol: one request per line in, exactly one response line out
// for every request that carries an "id".
class Server final : public LineServer {
 public:
  Server(Context context, LineSink& sink, TaskPool& pool, std::size_t maxWaits = WaitLane::kMaxPending)
      : context_(context), writer_(context.state, sink), pool_(pool), waits_(pool, maxWaits) {
    context_.stopping = waits_.stopping();
  }

  // One line as read (without its terminator): invalid UTF-8 is replaced, then
  // the line is served. Empty lines are skipped.
  void serveLine(std::string_view bytes) override;

  // Parses a line and starts its request; never waits for the request.
  void serve(std::string_view line);

  // The same as serveLine, but answers on the calling thread (for the fuzzer).
  void serveInline(std::string_view bytes) override;

  // The request task: runs the method and writes its one response.
  // `idText` is the request's id as JSON text, written back verbatim.
  void answer(std::string_view idText, const std::string& method, const nlohmann::json& params);

  // The response to a request, from what its method answered or threw.
  static std::string response(std::string_view idText, std::optional<nlohmann::json> answer,
                              std::exception_ptr failed);

 private:
  struct Request {
    std::string idText;
    std::string method;
    nlohmann::json params = nlohmann::json::object();
  };
  // The request a line holds, or none when the line is dropped.
  static std::optional<Request> parse(std::string_view line);

  Context context_;
  ResponseWriter writer_;
  TaskPool& pool_;
  WaitLane waits_;  // last: its waits end before what they answer through goes
};

}  // namespace deskhand
