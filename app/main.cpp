// deskhand: the helper on the real desktop. Requests on standard input, one
// JSON object a line; answers on standard output, one a line: the line
// protocol, or with --mcp the Model Context Protocol. With --mcp --listen
// HOST:PORT, the Model Context Protocol over HTTP instead (docs/mcp.md).
#include <cstring>
#include <string>
#include <vector>

#include "mcp/http_command.h"
#include "mcp/mcp_server.h"
#include "server/startup.h"

#if defined(__APPLE__)
#include "platform/macos/mac_platform.h"
#else
#include "platform/atspi/atspi_line_keeper.h"
#include "platform/linux/linux_platform.h"
#endif

int main(int argc, char** argv) {
  // Before any library is loaded and set up: nothing may reach standard error.
  deskhand::quietProcess();
#if !defined(__APPLE__)
  // The helper started again as the keeper of its action connections.
  if (argc >= 2 && std::strcmp(argv[1], deskhand::atspi::kKeeperArgument) == 0)
    return deskhand::atspi::keepActionLines(3, argc >= 3 ? argv[2] : "");
#endif
  bool mcp = false;
  deskhand::mcp::ListenCommand listen;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i)
    if (!deskhand::mcp::takeListenArgument(args, i, listen, error)) mcp = mcp || args[i] == "--mcp";
  if (error.empty() && listen.listen && !mcp) error = "--listen serves the Model Context Protocol: give --mcp too";
  if (!error.empty()) return deskhand::mcp::refuseCommand(error);
  // Before the platform starts a thread, and before anything is launched.
  if (listen.listen) deskhand::mcp::takeTokenFromEnvironment(listen);
#if defined(__APPLE__)
  auto platform = deskhand::macos::makeMacPlatform();
#else
  auto platform = deskhand::linux_desktop::makeLinuxPlatform();
#endif
  if (listen.listen)
    return deskhand::runHelperServing(*platform, [listen](deskhand::Context context, deskhand::TaskPool& pool) {
      return deskhand::mcp::serveHttp(context, pool, listen);
    });
  return deskhand::runHelper(*platform, mcp ? deskhand::FrontEnd(deskhand::mcp::mcpProtocol) : deskhand::lineProtocol);
}
