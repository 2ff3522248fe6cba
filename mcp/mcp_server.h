#pragma once
// The Model Context Protocol over standard input and output: JSON-RPC 2.0,
// one message a line. The handshake's revisions (initialize, initialized,
// ping; the batches of 2025-03-26) and, beside them, 2026-07-28's requests
// that each name their revision (server/discover, no handshake; see
// protocol_revision.h); the tools (tools/list, tools/call) and cancellation
// in all of them. Tool calls run on the
// task pool as the line protocol's requests do, so a slow one holds up
// nothing else, and a cancelled one is never answered. `wait_for` runs on
// the waits' lane, so waits never take the workers; what the reader answers
// itself (ping, tools/list, errors) is written by a thread of its own,
// never queued behind tool calls.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "mcp/protocol_revision.h"
#include "server/line_server.h"
#include "server/output.h"
#include "server/side_writer.h"
#include "server/task_pool.h"
#include "server/wait_lane.h"
#include "vocabulary/context.h"

namespace deskhand::mcp {

class McpServer final : public LineServer {
 public:
  McpServer(Context context, LineSink& sink, TaskPool& pool, std::size_t maxWaits = WaitLane::kMaxPending)
      : context_(context),
        writer_(context.state, sink),
        pool_(pool),
        serverInfoJson_(serverInfo(context.state.VERSION).dump()),
        side_(writer_),
        waits_(pool, maxWaits) {
    context_.stopping = waits_.stopping();
  }

  void serveLine(std::string_view bytes) override;
  void serveInline(std::string_view bytes) override;

  // For a transport that answers each message where it came from (an HTTP
  // POST) rather than on one output: what one body brought back, exactly
  // once, on whichever thread finished last. The answer is a message, or an
  // array for a batch; none when nothing is due (notifications or
  // responses alone, a cancelled call). `error` is the JSON-RPC error code
  // of a single message's answer, 0 for a result.
  using Answer = std::function<void(std::optional<std::string> answer, int error)>;
  // One body (a message or a batch); never waits for a tool call.
  void serveExchange(std::string_view body, Answer answer);

 private:
  // The answers to one batch's messages, written as one array once every
  // message is answered (or needs no answer).
  struct Batch;
  using BatchPtr = std::shared_ptr<Batch>;
  // A tool call to run and answer: its id as JSON text, written back as it
  // came, and the same id in one spelling, for cancellation. One allocation
  // carries it from the reader to its worker.
  struct Call {
    std::string idText;
    std::string idKey;
    BatchPtr batch;
    std::string tool;
    nlohmann::json arguments;
    Revision revision;  // the one the call came in
    std::atomic<bool> cancelled{false};
  };
  void serve(std::string_view line, bool inlineCalls);
  // `batch` is the exchange the batch came in, or none on the line transport.
  void serveBatch(nlohmann::json& messages, bool inlineCalls, BatchPtr batch);
  // `line` is the message's own line (empty for a member of a batch).
  void serveMessage(nlohmann::json& message, const std::optional<std::string>& idTextAsWritten, bool inlineCalls,
                    const BatchPtr& batch, std::string_view line);
  void notification(std::string_view line, const std::string& method, const nlohmann::json& params);
  void callTool(Call& call);
  // A call of a tool that waits: driven by the waits' lane, holding no worker while it waits.
  void startWait(const std::shared_ptr<Call>& call);
  void finish(Call& call, std::string&& response);

  void result(const BatchPtr& batch, std::string_view idText, std::string_view resultJson);
  void error(const BatchPtr& batch, std::string_view idText, int code, std::string_view message,
             const nlohmann::json& data = nullptr);
  // The revision agreed by initialize (before one, the newest).
  Revision agreed() const { return revisionOf(kSessionVersions[agreed_.load()]); }
  // Writes a response, or adds it to its batch; none (nullopt) when the
  // message needs no answer.
  void reply(const BatchPtr& batch, std::optional<std::string> response);
  // Writes a line: by the side writer when called by the reader, which
  // never writes (a host that sends before it reads would wait for the
  // reader while the reader waits for it, and end of input would never be
  // seen).
  void emit(std::string&& line);

  Context context_;
  ResponseWriter writer_;
  TaskPool& pool_;
  std::atomic<bool> answerInline_{false};      // set by each serve, which one thread calls
  std::atomic<std::thread::id> reader_{};      // the thread that calls serve
  std::atomic<std::size_t> agreed_{0};  // the index in kSessionVersions of the one agreed
  const std::string serverInfoJson_;     // the server as 2026-07-28's results name it
  std::mutex callsMutex_;
  // Tool calls in flight, by id; each is taken out before its call ends.
  std::multimap<std::string, Call*> calls_;
  SideWriter side_;
  WaitLane waits_;  // last: its waits end before what they answer through goes
};

// The front end for the helper's start-up.
std::unique_ptr<LineServer> mcpProtocol(Context context, LineSink& sink, TaskPool& pool);

}  // namespace deskhand::mcp
