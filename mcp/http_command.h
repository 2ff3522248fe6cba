#pragma once
// `--mcp --listen HOST:PORT` on the command line: the HTTP transport's
// options, the token (from DESKHAND_MCP_TOKEN, else made at start and
// written to a file only the user can read; none with --no-token, on a
// loopback address alone), and the serving itself.
#include <optional>
#include <string>
#include <vector>

#include "mcp/http_transport.h"
#include "server/task_pool.h"
#include "vocabulary/context.h"

namespace deskhand::mcp {

struct ListenCommand {
  bool listen = false;  // --listen was given
  bool noToken = false;
  std::string tokenFile;  // empty: the default place
  std::optional<std::string> environmentToken;  // DESKHAND_MCP_TOKEN, taken out of the environment
  HttpOptions options;
};

// Takes args[i] (and its value) when it is one of the transport's options:
// --listen HOST:PORT, --no-token, --token-file PATH, --allow-host NAME,
// --allow-origin ORIGIN. False when it is not one; `error` set when it is
// but cannot be used.
bool takeListenArgument(const std::vector<std::string>& args, std::size_t& i, ListenCommand& command,
                        std::string& error);

// Takes DESKHAND_MCP_TOKEN out of the process's environment into the
// command, so that nothing the helper starts (an application it opens, its
// keeper) inherits the secret. Call it before any thread starts.
void takeTokenFromEnvironment(ListenCommand& command);

// Serves until the process is told to end (SIGTERM, SIGINT, SIGHUP), which
// removes the token's file. Says on standard output, as one JSON line,
// where it listens and where the token is ({"url":…,"tokenFile":…}), or
// why it cannot ({"error":…}, status 2).
int serveHttp(Context context, TaskPool& pool, ListenCommand command);

// Says why the command line cannot be served, as serveHttp does; status 2.
int refuseCommand(const std::string& error);

}  // namespace deskhand::mcp
