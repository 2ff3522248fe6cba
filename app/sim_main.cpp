// deskhand-sim: the helper's protocol served on an in-memory desktop described
// by a fixture file, for host authors and tests.
//
//   deskhand-sim [FIXTURE.json] [--log EFFECTS.jsonl]
//
// Every effect the desktop records is appended to the log as one JSON line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/http_command.h"
#include "mcp/mcp_server.h"
#include "platform/fake/fake_desktop.h"
#include "server/json_writer.h"
#include "server/startup.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: deskhand-sim [--mcp [--listen HOST:PORT [--no-token] [--token-file PATH] [--allow-host NAME]"
               " [--allow-origin ORIGIN]]] [FIXTURE.json] [--log EFFECTS.jsonl]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixturePath, logPath;
  bool mcp = false;
  deskhand::mcp::ListenCommand listen;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (deskhand::mcp::takeListenArgument(args, i, listen, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "deskhand-sim: %s\n", error.c_str());
        return 2;
      }
    } else if (a == "--log" && i + 1 < args.size()) {
      logPath = args[++i];
    } else if (a == "--mcp") {
      mcp = true;
    } else if (a.rfind("--", 0) == 0 || !fixturePath.empty()) {
      return usage();
    } else {
      fixturePath = a;
    }
  }
  if (listen.listen && !mcp) return usage();
  if (listen.listen) deskhand::mcp::takeTokenFromEnvironment(listen);

  // A fixture that cannot be used is reported before serving starts; once the
  // helper serves, nothing reaches standard error.
  nlohmann::json fixture = nlohmann::json::object();
  if (!fixturePath.empty()) {
    std::ifstream in(fixturePath);
    if (!in) {
      std::fprintf(stderr, "deskhand-sim: cannot read %s\n", fixturePath.c_str());
      return 2;
    }
    fixture = nlohmann::json::parse(in, nullptr, false);
    if (fixture.is_discarded()) {
      std::fprintf(stderr, "deskhand-sim: %s is not JSON\n", fixturePath.c_str());
      return 2;
    }
  }
  int logFd = -1;
  if (!logPath.empty()) {
    logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) {
      std::fprintf(stderr, "deskhand-sim: cannot open %s\n", logPath.c_str());
      return 2;
    }
  }
  std::unique_ptr<deskhand::fake::FakeDesktop> desktop;
  try {
    desktop = std::make_unique<deskhand::fake::FakeDesktop>(fixture);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deskhand-sim: %s: %s\n", fixturePath.c_str(), e.what());
    return 2;
  }
  // Effects are streamed to the log, never kept: a long session runs in
  // bounded memory.
  desktop->keepEffects(false);
  if (logFd < 0) desktop->recordEffects(false);
  if (logFd >= 0) {
    static std::mutex logMutex;
    desktop->onEffect([logFd](const nlohmann::json& effect) {
      std::string line;
      deskhand::appendJson(effect, line);
      line.push_back('\n');
      std::lock_guard lock(logMutex);
      (void)!::write(logFd, line.data(), line.size());
    });
  }
  deskhand::quietProcess();
  if (listen.listen)
    return deskhand::runHelperServing(*desktop, [listen](deskhand::Context context, deskhand::TaskPool& pool) {
      return deskhand::mcp::serveHttp(context, pool, listen);
    });
  return deskhand::runHelper(*desktop, mcp ? deskhand::FrontEnd(deskhand::mcp::mcpProtocol) : deskhand::lineProtocol);
}
