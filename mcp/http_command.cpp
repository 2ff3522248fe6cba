#include "mcp/http_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "mcp/bearer_token.h"

namespace deskhand::mcp {

namespace {

// A token shorter than this is refused: one a person typed is to be
// guessed.
constexpr std::size_t kShortestToken = 16;

// The token's file, for the ending signals' handler to remove: a handler
// can reach nothing else, so it is kept here, written once before the
// handler is set.
char tokenPathForSignals[4096];

extern "C" void endOnSignal(int) {
  if (tokenPathForSignals[0] != '\0') ::unlink(tokenPathForSignals);
  ::_exit(0);
}

void say(const nlohmann::json& line) {
  std::string text = line.dump() + "\n";
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// HOST:PORT, the host an IPv6 address in brackets.
bool splitAddress(const std::string& text, std::string& host, int& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  if (host.find(':') != std::string::npos && !(host.front() == '[' && host.back() == ']')) return false;
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(digits);
  return port <= 65535;
}

}  // namespace

int refuseCommand(const std::string& error) {
  say({{"error", error}});
  return 2;
}

bool takeListenArgument(const std::vector<std::string>& args, std::size_t& i, ListenCommand& command,
                        std::string& error) {
  const std::string& a = args[i];
  const bool valued = a == "--listen" || a == "--token-file" || a == "--allow-host" || a == "--allow-origin";
  if (!valued && a != "--no-token") return false;
  if (a == "--no-token") {
    command.noToken = true;
    return true;
  }
  if (i + 1 >= args.size()) {
    error = a + " needs a value";
    return true;
  }
  const std::string& value = args[++i];
  if (a == "--listen") {
    command.listen = true;
    if (!splitAddress(value, command.options.host, command.options.port))
      error = "--listen takes HOST:PORT (an IPv6 address in brackets), not " + value;
  } else if (a == "--token-file") {
    command.tokenFile = value;
  } else if (a == "--allow-host") {
    command.options.allowedHosts.push_back(value);
  } else {
    command.options.allowedOrigins.push_back(value);
  }
  return true;
}

void takeTokenFromEnvironment(ListenCommand& command) {
  if (const char* value = std::getenv("DESKHAND_MCP_TOKEN"); value != nullptr && *value != '\0')
    command.environmentToken = std::string(value);
  ::unsetenv("DESKHAND_MCP_TOKEN");
}

int serveHttp(Context context, TaskPool& pool, ListenCommand command) {
  const bool givenToken = command.environmentToken.has_value();
  if (command.noToken) {
    command.options.token.reset();
  } else if (givenToken) {
    if (command.environmentToken->size() < kShortestToken)
      return refuseCommand("DESKHAND_MCP_TOKEN is shorter than 16 characters");
    command.options.token = command.environmentToken;
  } else {
    command.options.token = newBearerToken();
    if (!command.options.token) return refuseCommand("no random bytes for a token");
  }

  HttpTransport transport(context, pool, command.options);
  std::string error;
  if (!transport.listen(error)) return refuseCommand(error);
  const std::string url = "http://" + command.options.host + ":" + std::to_string(transport.port()) +
                          command.options.path;

  nlohmann::json ready{{"url", url}};
  if (command.options.token && !givenToken) {
    std::string path = command.tokenFile;
    if (path.empty()) {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (runtime == nullptr || *runtime == '\0')
        return refuseCommand("no XDG_RUNTIME_DIR for the token's file: give --token-file PATH or DESKHAND_MCP_TOKEN");
      path = std::string(runtime) + "/deskhand-mcp-" + std::to_string(transport.port()) + ".token";
    }
    if (path.size() >= sizeof tokenPathForSignals) return refuseCommand("the token file's path is too long");
    if (!writeTokenFile(path, *command.options.token)) return refuseCommand("cannot write the token to " + path);
    std::memcpy(tokenPathForSignals, path.c_str(), path.size() + 1);
    ready["tokenFile"] = path;
  } else {
    ready["token"] = command.options.token ? "DESKHAND_MCP_TOKEN" : "none";
  }
  struct sigaction ending {};
  ending.sa_handler = endOnSignal;
  sigemptyset(&ending.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &ending, nullptr);
  say(ready);
  transport.run();
  if (tokenPathForSignals[0] != '\0') ::unlink(tokenPathForSignals);
  return 0;
}

}  // namespace deskhand::mcp
