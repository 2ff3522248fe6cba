// deskhand: the helper on the real desktop. Requests on standard input, one
// JSON object a line; answers on standard output, one a line: the line
// protocol, or with --mcp the Model Context Protocol.
#include <cstring>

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
  for (int i = 1; i < argc; ++i) mcp = mcp || std::strcmp(argv[i], "--mcp") == 0;
#if defined(__APPLE__)
  auto platform = deskhand::macos::makeMacPlatform();
#else
  auto platform = deskhand::linux_desktop::makeLinuxPlatform();
#endif
  return deskhand::runHelper(*platform, mcp ? deskhand::FrontEnd(deskhand::mcp::mcpProtocol) : deskhand::lineProtocol);
}
