// MCP over HTTP against MCP over standard input, the same calls alternated
// in blocks: a cheap call (idle_time) and a screenshot; and the HTTP
// library's own floor, a server of it answering a fixed body on loopback.
// The marks: a cheap call over HTTP within twice the stdio round trip plus
// that floor; a screenshot within 2 ms of stdio's.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_process.h"

using Clock = std::chrono::steady_clock;
using deskhand::testing::SimProcess;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
std::vector<double> timed(int n, F&& once) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    once(i);
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return out;
}

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

std::string call(int id, const std::string& tool) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":)" + tool + "}";
}

struct Http {
  httplib::Client client;
  httplib::Headers headers;
  explicit Http(const std::string& url) : client(url.substr(0, url.find('/', 7))) {
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // else each request waits on the delayed ACK of its headers
    client.set_read_timeout(30);
    headers = {{"Accept", "application/json, text/event-stream"}};
    auto res = client.Post("/mcp", headers, kInitialize, "application/json");
    if (!res || res->status != 200) throw std::runtime_error("no initialize answer over HTTP");
    headers.emplace("Mcp-Session-Id", res->get_header_value("Mcp-Session-Id"));
    headers.emplace("MCP-Protocol-Version", "2025-11-25");
  }
  void post(const std::string& body) {
    auto res = client.Post("/mcp", headers, body, "application/json");
    if (!res || res->status != 200) throw std::runtime_error("no answer over HTTP");
  }
};

struct Stdio {
  SimProcess process{{"--mcp"}};
  Stdio() {
    process.send(kInitialize + "\n");
    if (!process.readLine()) throw std::runtime_error("no initialize answer");
  }
  void post(const std::string& body) {
    process.send(body + "\n");
    if (!process.readLine()) throw std::runtime_error("no answer");
  }
};

void compare(const char* what, int rounds, const std::string& tool, Stdio& stdio, Http& http, double floor,
             bool cheap) {
  timed(rounds / 10, [&](int i) { stdio.post(call(i, tool)); });
  timed(rounds / 10, [&](int i) { http.post(call(i, tool)); });
  std::vector<double> s, h;
  const int blocks = 10;
  for (int b = 0; b < blocks; ++b) {
    auto a = timed(rounds / blocks, [&](int i) { stdio.post(call(i, tool)); });
    auto c = timed(rounds / blocks, [&](int i) { http.post(call(i, tool)); });
    s.insert(s.end(), a.begin(), a.end());
    h.insert(h.end(), c.begin(), c.end());
  }
  const double ms = median(s), mh = median(h);
  const double mark = cheap ? 2 * ms + floor : ms + 2000;
  std::printf("%s: stdio median %.1f us, HTTP median %.1f us (+%.1f us); mark %.1f us (%s): %s\n", what, ms, mh,
              mh - ms, mark, cheap ? "2 x stdio + the library's floor" : "stdio + 2 ms",
              mh <= mark ? "within" : "OVER");
}

}  // namespace

int main() {
  // The library's floor: its own server and client, nothing behind them.
  httplib::Server floorServer;
  floorServer.Post("/mcp", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"jsonrpc":"2.0","id":1,"result":{}})", "application/json");
  });
  floorServer.set_keep_alive_max_count(1000000);
  floorServer.set_tcp_nodelay(true);
  const int floorPort = floorServer.bind_to_any_port("127.0.0.1");
  std::thread floorThread([&] { floorServer.listen_after_bind(); });
  httplib::Client floorClient("127.0.0.1", floorPort);
  floorClient.set_keep_alive(true);
  floorClient.set_tcp_nodelay(true);
  auto floorCall = [&](int) {
    if (!floorClient.Post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json"))
      throw std::runtime_error("the floor server did not answer");
  };
  timed(500, floorCall);
  const double floor = median(timed(5000, floorCall));
  std::printf("HTTP library floor (cpp-httplib, loopback, keep-alive): median %.1f us\n", floor);

  SimProcess server({"--mcp", "--listen", "127.0.0.1:0", "--no-token"});
  auto ready = server.readLine();
  if (!ready) throw std::runtime_error("the HTTP server did not start");
  Http http(nlohmann::json::parse(*ready)["url"].get<std::string>());
  Stdio stdio;
  {
    // A ping: answered by the server itself, on the connection's thread.
    timed(500, [&](int i) { http.post(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})"); });
    auto p = timed(3000, [&](int i) { http.post(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})"); });
    std::printf("ping over HTTP: median %.1f us\n", median(p));
  }
  compare("cheap call (idle_time)", 5000, R"({"name":"idle_time","arguments":{}})", stdio, http, floor, true);
  compare("screenshot (1280 px)", 300, R"({"name":"screenshot","arguments":{}})", stdio, http, floor, false);
  floorServer.stop();
  floorThread.join();
}
