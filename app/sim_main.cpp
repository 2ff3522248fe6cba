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

#include "mcp/mcp_server.h"
#include "platform/fake/fake_desktop.h"
#include "server/json_writer.h"
#include "server/startup.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: deskhand-sim [--mcp] [FIXTURE.json] [--log EFFECTS.jsonl]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixturePath, logPath;
  bool mcp = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--log" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (a == "--mcp") {
      mcp = true;
    } else if (a.rfind("--", 0) == 0 || !fixturePath.empty()) {
      return usage();
    } else {
      fixturePath = a;
    }
  }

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
  return deskhand::runHelper(*desktop, mcp ? deskhand::FrontEnd(deskhand::mcp::mcpProtocol) : deskhand::lineProtocol);
}
