// Through the protocol, side by side in one run: round trips against the floor
// server, pipelined throughput, a round trip while slow requests run, the
// idle helper's resident memory, and the MCP server against the line
// protocol (a cheap call, a screenshot).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "proc_status.h"
#include "sim_process.h"

using Clock = std::chrono::steady_clock;
using deskhand::testing::SimProcess;

namespace {

double medianMicros(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double p90Micros(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() * 9 / 10];
}

std::vector<double> roundTrips(SimProcess& p, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    p.send("{\"id\":" + std::to_string(i) + ",\"method\":\"hello\"}\n");
    if (!p.readLine()) throw std::runtime_error("no answer");
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return out;
}

// Round trips of one request, written with its number as id.
std::vector<double> calls(SimProcess& p, int n, const std::string& before, const std::string& after) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    p.send(before + std::to_string(i) + after);
    if (!p.readLine()) throw std::runtime_error("no answer");
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return out;
}

// The line protocol and the MCP server, the same call through each,
// alternated in blocks; with another build named, its MCP server too.
void lineAgainstMcp(const char* what, int rounds, const std::string& line, const std::string& tool,
                    const std::string& other = {}) {
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
      "\n";
  SimProcess lines, mcp({"--mcp"});
  std::unique_ptr<SimProcess> otherMcp;
  if (!other.empty()) otherMcp = std::make_unique<SimProcess>(std::vector<std::string>{"--mcp"}, other);
  for (SimProcess* p : {&mcp, otherMcp.get()}) {
    if (p == nullptr) continue;
    p->send(initialize);
    if (!p->readLine()) throw std::runtime_error("no initialize answer");
  }
  const std::string lineBefore = R"({"id":)", lineAfter = R"(,"method":)" + line + "}\n";
  const std::string mcpBefore = R"({"jsonrpc":"2.0","id":)",
                    mcpAfter = R"(,"method":"tools/call","params":)" + tool + "}\n";
  calls(lines, rounds / 10, lineBefore, lineAfter);
  calls(mcp, rounds / 10, mcpBefore, mcpAfter);
  if (otherMcp) calls(*otherMcp, rounds / 10, mcpBefore, mcpAfter);
  // Short blocks, alternated: a spell of load on the shared machine falls on
  // every process alike.
  std::vector<double> l, m, o;
  const int blocks = rounds >= 1000 ? 100 : 10;
  for (int block = 0; block < blocks; ++block) {
    auto a = calls(lines, rounds / blocks, lineBefore, lineAfter);
    auto b = calls(mcp, rounds / blocks, mcpBefore, mcpAfter);
    l.insert(l.end(), a.begin(), a.end());
    m.insert(m.end(), b.begin(), b.end());
    if (otherMcp) {
      auto c = calls(*otherMcp, rounds / blocks, mcpBefore, mcpAfter);
      o.insert(o.end(), c.begin(), c.end());
    }
  }
  std::printf("%s: line protocol median %.1f us (p90 %.1f), MCP median %.1f us (p90 %.1f): ratio %.2f, MCP adds %.1f us\n",
              what, medianMicros(l), p90Micros(l), medianMicros(m), p90Micros(m), medianMicros(m) / medianMicros(l),
              medianMicros(m) - medianMicros(l));
  if (otherMcp)
    std::printf("%s: the other build's MCP median %.1f us (p90 %.1f): ratio %.2f to this line protocol\n", what,
                medianMicros(o), p90Micros(o), medianMicros(o) / medianMicros(l));
}

using deskhand::bench::statusField;

long rssKiB(int pid) { return statusField(pid, "VmRSS:"); }

// How many of the process's threads the system has running or ready to run
// (the others wait: on the platform, a pause, a lock or for work).
long runnableThreads(int pid) {
  long n = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R') ++n;
  }
  return n;
}

// 1,000 screenshots written at once (work for the processor: scaling,
// encoding): the threads the helper runs and its resident memory, during
// the burst and once its idle workers have ended (after 10 s).
void screenshotBurst(const std::string& sim, const char* label) {
  {
    SimProcess p({}, sim);
    roundTrips(p, 100);
    const long idle = rssKiB(p.pid());
    std::string burst;
    const int n = 1000;
    for (int i = 0; i < n; ++i) burst += "{\"id\":" + std::to_string(i) + ",\"method\":\"screenshot\"}\n";
    auto start = Clock::now();
    std::thread writer([&] { p.send(burst); });
    long threads = 0, runnable = 0, peak = 0;
    for (int i = 0; i < n; ++i) {
      if (!p.readLine()) throw std::runtime_error("missing screenshots");
      if (i % 10 == 0) {
        threads = std::max(threads, statusField(p.pid(), "Threads:"));
        runnable = std::max(runnable, runnableThreads(p.pid()));
        peak = std::max(peak, rssKiB(p.pid()));
      }
    }
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    std::this_thread::sleep_for(std::chrono::seconds(12));
    std::printf("pipelined screenshots%s: %d in %.2f s, at most %ld threads (at most %ld running or ready at once); "
                "resident %.1f MiB idle before, %.1f MiB at most, %.1f MiB 12 s after (%ld threads)\n",
                label, n, s, threads, runnable, idle / 1024.0, peak / 1024.0, rssKiB(p.pid()) / 1024.0,
                statusField(p.pid(), "Threads:"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = argc > 1 ? argv[1] : "";
  const int rounds = 5000;

  // Alternate the two servers in blocks so drift on a shared machine hits both.
  SimProcess helper, floor({}, FLOOR_SERVER);
  roundTrips(helper, 500);
  roundTrips(floor, 500);
  std::vector<double> h, f;
  for (int block = 0; block < 10; ++block) {
    auto a = roundTrips(helper, rounds / 10);
    auto b = roundTrips(floor, rounds / 10);
    h.insert(h.end(), a.begin(), a.end());
    f.insert(f.end(), b.begin(), b.end());
  }
  std::printf("hello round trip: deskhand median %.1f us (p90 %.1f), floor server median %.1f us (p90 %.1f), ratio %.2f\n",
              medianMicros(h), p90Micros(h), medianMicros(f), p90Micros(f), medianMicros(h) / medianMicros(f));

  const std::string other = argc > 2 ? argv[2] : "";
  lineAgainstMcp("idle round trip", 5000, R"("idle")", R"({"name":"idle_time","arguments":{}})", other);
  lineAgainstMcp("screenshot round trip (1280 px)", 300, R"("screenshot")", R"({"name":"screenshot","arguments":{}})");

  // Resident memory of the idle helper (it has answered requests; nothing in flight).
  std::printf("idle resident memory: deskhand-sim %.1f MiB\n", rssKiB(helper.pid()) / 1024.0);

  // Pipelined: 100,000 requests written at once.
  {
    SimProcess p;
    std::string burst;
    const int n = 100000;
    for (int i = 0; i < n; ++i) burst += "{\"id\":" + std::to_string(i) + ",\"method\":\"hello\"}\n";
    auto start = Clock::now();
    std::thread writer([&] { p.send(burst); });
    for (int i = 0; i < n; ++i)
      if (!p.readLine()) throw std::runtime_error("missing answers");
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    std::printf("pipelined: %d requests answered in %.3f s: %.0f answers/s\n", n, s, n / s);
  }

  // The burst, by this build and by another one named on the command line
  // (a build from before a change), one after the other in this run.
  screenshotBurst(DESKHAND_SIM, "");
  if (argc > 2) screenshotBurst(argv[2], " (the other build)");

  // A round trip while 16 slow requests (launches that take 2 s) are in flight.
  if (!fixtures.empty()) {
    SimProcess p({fixtures + "/slow_launch.json"});
    for (int i = 0; i < 16; ++i) p.send("{\"id\":\"slow" + std::to_string(i) + "\",\"method\":\"open\",\"params\":{\"app\":\"Slow\"}}\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<double> under;
    for (int i = 0; i < 200; ++i) {
      auto start = Clock::now();
      p.send("{\"id\":" + std::to_string(i) + ",\"method\":\"hello\"}\n");
      auto line = p.readLine();
      if (!line) throw std::runtime_error("no answer under load");
      if (line->find("slow") != std::string::npos) continue;  // a slow one finished meanwhile
      under.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf("hello round trip with 16 slow requests in flight: median %.1f us (p90 %.1f, %zu samples)\n",
                medianMicros(under), p90Micros(under), under.size());
  }
  return 0;
}
