#pragma once
// The Model Context Protocol over standard input and output: JSON-RPC 2.0,
// one message a line. The lifecycle (initialize, initialized, ping), the
// tools (tools/list, tools/call) and cancellation; tool calls run on the
// task pool as the line protocol's requests do, so a slow one holds up
// nothing else, and a cancelled one is never answered.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/line_server.h"
#include "server/output.h"
#include "server/task_pool.h"
#include "vocabulary/context.h"

namespace deskhand::mcp {

// The protocol versions spoken, newest first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18"};

class McpServer final : public LineServer {
 public:
  McpServer(Context context, LineSink& sink, TaskPool& pool)
      : context_(context), writer_(context.state, sink), pool_(pool) {}

  void serveLine(std::string_view bytes) override;
  void serveInline(std::string_view bytes) override;

 private:
  // A request to answer: its id as JSON text, written back as it came, and
  // the key a cancellation finds it by.
  struct Call {
    std::string idText;
    std::string idKey;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  void serve(std::string_view line, bool inlineCalls);
  void notification(std::string_view line, const std::string& method, const nlohmann::json& params);
  void callTool(const Call& call, const std::string& name, nlohmann::json& arguments);
  void finish(const Call& call, std::string&& response);

  void result(std::string_view idText, std::string_view resultJson);
  void error(std::string_view idText, int code, std::string_view message);
  // Writes an answer of the lifecycle or an error: on a worker, or on this
  // thread when serving inline.
  void reply(std::string&& line);

  Context context_;
  ResponseWriter writer_;
  TaskPool& pool_;
  bool answerInline_ = false;  // set by each serve, which one thread calls
  std::mutex callsMutex_;
  std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> calls_;  // tool calls in flight, by id
};

// The front end for the helper's start-up.
std::unique_ptr<LineServer> mcpProtocol(Context context, LineSink& sink, TaskPool& pool);

}  // namespace deskhand::mcp
