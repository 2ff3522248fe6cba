#pragma once
// The Model Context Protocol over Streamable HTTP: one POST for each
// message (or batch), answered by a JSON body, or by an event stream for a
// call that asked for progress (its `_meta.progressToken`); sessions
// (`Mcp-Session-Id`) in the versions that have them. Tool calls run on the
// helper's workers as on standard input, each request answered once,
// cancellations by `notifications/cancelled` in the same session.
//
// Safe by default: every request must name this server as its Host and,
// from a browser, come from one of its own origins (DNS rebinding), and
// carry the bearer token, or it is refused before its body is read. The
// connections' bounds are HttpConnections'; a body longer than `maxBody` is
// refused by its declared length, unread.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcp/http_connections.h"
#include "mcp/http_origin.h"
#include "mcp/http_sessions.h"
#include "mcp/mcp_server.h"
#include "server/task_pool.h"
#include "vocabulary/context.h"

namespace deskhand::mcp {

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path = "/mcp";
  // None: no token asked, which only a loopback address may be served with.
  std::optional<std::string> token;
  std::vector<std::string> allowedHosts;    // more Host names (a reverse proxy's)
  std::vector<std::string> allowedOrigins;  // more origins, as a browser sends them
  std::size_t maxBody = 4u << 20;
  std::size_t maxSessions = 32;
  ConnectionLimits limits;
};

class HttpTransport {
 public:
  HttpTransport(Context context, TaskPool& pool, HttpOptions options);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Listens; false with `error` in words when the address cannot be had, or
  // when no token is asked on an address other than a loopback one.
  bool listen(std::string& error);
  int port() const { return connections_.port(); }
  // Serves until stop().
  void run() { connections_.run(); }
  void stop() { connections_.stop(); }

 private:
  class Router;
  bool serve(httplib::Stream& stream, bool& closed);

  const HttpOptions options_;
  std::unique_ptr<HostRules> hosts_;  // once the port is known
  HttpSessions sessions_;
  // Answers the stateless revision's requests; never written to.
  HttpSessions::Lease stateless_;
  std::unique_ptr<Router> router_;
  HttpConnections connections_;  // last: its threads end before the rest goes
};

}  // namespace deskhand::mcp
