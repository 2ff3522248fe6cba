// deskhand: the helper on the real desktop. Requests on standard input, one
// JSON object a line; answers on standard output, one a line.
#include "platform/linux/linux_platform.h"
#include "server/startup.h"

int main() {
  // Before any library is loaded and set up: nothing may reach standard error.
  deskhand::quietProcess();
  auto platform = deskhand::linux_desktop::makeLinuxPlatform();
  return deskhand::runHelper(*platform);
}
