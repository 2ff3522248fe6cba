#pragma once
// Which Host and Origin headers the HTTP transport takes: a web page the
// person visits may make their browser send requests to this port (under a
// name of the page's own that it points at this machine, DNS rebinding), so
// a request must name this server as its host, and a browser's request must
// come from a page of this server's own.
#include <string>
#include <string_view>
#include <vector>

namespace deskhand::mcp {

class HostRules {
 public:
  // `listenHost` as given to --listen; on a loopback address, the loopback
  // names (localhost, 127.0.0.1, [::1]) are this server's too. `extra` are
  // more names, with or without a port (those a reverse proxy forwards).
  HostRules(std::string_view listenHost, int port, bool loopback, const std::vector<std::string>& extra,
            std::vector<std::string> origins);

  // A Host header: one of the names, with no port or this server's.
  bool hostAllowed(std::string_view host) const;
  // An Origin header: none, or http(s) and an allowed host, or one of the
  // origins given.
  bool originAllowed(std::string_view origin) const;

 private:
  std::vector<std::string> authorities_;  // lower case, with and without the port
  std::vector<std::string> origins_;
};

// Whether an address (numeric, or "localhost") is one of this machine's
// loopback addresses.
bool isLoopbackHost(std::string_view host);

}  // namespace deskhand::mcp
