#include "mcp/http_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace deskhand::mcp {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An IPv6 address is written in brackets in a Host header.
std::string bracketed(std::string_view host) {
  if (host.find(':') != std::string_view::npos && host.front() != '[') return "[" + std::string(host) + "]";
  return std::string(host);
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (lower(host) == "localhost") return true;
  std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

HostRules::HostRules(std::string_view listenHost, int port, bool loopback, const std::vector<std::string>& extra,
                     std::vector<std::string> origins) {
  std::vector<std::string> names;
  // A wildcard address is no name a client uses: the names it is reached by
  // are given as extra ones.
  if (listenHost != "0.0.0.0" && listenHost != "::" && listenHost != "[::]") names.push_back(bracketed(listenHost));
  if (loopback) names.insert(names.end(), {"localhost", "127.0.0.1", "[::1]"});
  const std::string suffix = ":" + std::to_string(port);
  for (const auto& name : names) {
    authorities_.push_back(lower(name));
    authorities_.push_back(lower(name) + suffix);
  }
  for (const auto& name : extra) authorities_.push_back(lower(name));
  for (auto& origin : origins) origins_.push_back(lower(origin));
}

bool HostRules::hostAllowed(std::string_view host) const {
  const std::string h = lower(trim(host));
  return std::find(authorities_.begin(), authorities_.end(), h) != authorities_.end();
}

bool HostRules::originAllowed(std::string_view origin) const {
  origin = trim(origin);
  if (origin.empty()) return true;  // not a browser's request
  const std::string o = lower(origin);
  if (std::find(origins_.begin(), origins_.end(), o) != origins_.end()) return true;
  std::string_view rest = o;
  if (rest.rfind("http://", 0) == 0) {
    rest.remove_prefix(7);
  } else if (rest.rfind("https://", 0) == 0) {
    rest.remove_prefix(8);
  } else {
    return false;  // "null" (a sandboxed page or a file) and other schemes
  }
  if (rest.empty() || rest.find('/') != std::string_view::npos) return false;
  return std::find(authorities_.begin(), authorities_.end(), rest) != authorities_.end();
}

}  // namespace deskhand::mcp
