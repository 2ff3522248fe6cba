// The real helper on a virtual X11 desktop, side by side in one run with the
// command-line tools people use for the same jobs: screenshots, a click, the
// window list, typing 1,000 characters into a GTK entry.
//
// Run by scripts/bench on a throw-away desktop: it clicks and types. The
// helper it measures is the one built beside it, or the executable
// DESKHAND_HELPER_COPY names (scripts/bench --against measures two builds with
// this one program, so both are measured alike).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unicode/unistr.h>

#include "desktop_support.h"
#include "proc_status.h"

using Clock = std::chrono::steady_clock;
using namespace deskhand::testing;

namespace {

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double p90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() * 9 / 10];
}

// The figures, also one a line ("name<TAB>value<TAB>unit<TAB>lower": lower
// is better; "info": a count the others are of, not a speed) in the file
// DESKHAND_BENCH_FIGURES names, for scripts/bench --against to compare. The
// names stay as they are: a gate compares by name.
class Figures {
 public:
  Figures() {
    if (const char* path = std::getenv("DESKHAND_BENCH_FIGURES"); path != nullptr && *path != '\0')
      out_.open(path, std::ios::app);
  }
  void add(const std::string& name, double value, const char* unit, const char* better = "lower") {
    if (out_.is_open()) out_ << name << '\t' << value << '\t' << unit << '\t' << better << std::endl;
  }

 private:
  std::ofstream out_;
};

template <typename F>
double timed(F&& f) {
  auto start = Clock::now();
  f();
  return millis(Clock::now() - start);
}

bool have(const char* program) { return !run({"sh", "-c", std::string("command -v ") + program}).empty(); }

json call(Helper& helper, const std::string& method, const json& params = json::object()) {
  json answer = helper.call(method, params);
  if (!answer.contains("result")) throw std::runtime_error(method + ": " + answer.dump());
  return answer["result"];
}

void screenshots(Helper& helper, Figures& figures) {
  std::vector<double> ours, import, scrot;
  const bool withScrot = have("scrot");
  for (int i = 0; i < 5; ++i) call(helper, "screenshot");  // warm
  for (int block = 0; block < 5; ++block) {
    for (int i = 0; i < 20; ++i) ours.push_back(timed([&] { call(helper, "screenshot"); }));
    import.push_back(timed([] { run({"import", "-window", "root", "-resize", "1280x", "-quality", "80", "/tmp/deskhand-bench-import.jpg"}); }));
    if (withScrot)
      scrot.push_back(timed([] {
        run({"scrot", "-o", "/tmp/deskhand-bench-scrot.png"});
        run({"convert", "/tmp/deskhand-bench-scrot.png", "-resize", "1280x", "-quality", "80", "/tmp/deskhand-bench-scrot.jpg"});
      }));
  }
  std::printf("screenshot 1920x1080 -> 1280 JPEG through the protocol: median %.2f ms (p90 %.2f)\n", median(ours), p90(ours));
  figures.add("screenshot 1920x1080 -> 1280 JPEG, median", median(ours), "ms");
  std::printf("  import -window root -resize 1280x -quality 80: median %.1f ms (%.0fx)\n", median(import),
              median(import) / median(ours));
  if (withScrot)
    std::printf("  scrot + convert -resize 1280x -quality 80: median %.1f ms (%.0fx)\n", median(scrot),
                median(scrot) / median(ours));
}

void clicks(Helper& helper, Figures& figures) {
  Program term({"xterm", "-T", "dh-bench-click", "-geometry", "80x24+100+100", "-e", "sleep", "3600"});
  json f = windowOf(helper, term.pid())["frame"];
  const int x = f["x"].get<int>() + 100, y = f["y"].get<int>() + 100;
  // The request's fixed pauses: after the move 30 ms, the button held 25 ms,
  // after the click 40 ms.
  constexpr double kPauses = 95;
  std::vector<double> ours, xdotool;
  for (int i = 0; i < 12; ++i) {
    // Apart by more than any toolkit's double-click time, so no click waits
    // to stay a single click.
    std::this_thread::sleep_for(500ms);
    json params{{"foreground", true}, {"event", {{"type", "click"}, {"x", x + (i % 2) * 40}, {"y", y}}}};
    double total = timed([&] { call(helper, "input", params); });
    if (i >= 2) ours.push_back(total - kPauses);
    std::this_thread::sleep_for(500ms);
    double tool = timed([&] { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}); });
    if (i >= 2) xdotool.push_back(tool);
  }
  std::printf("foreground click, cost beyond its 95 ms of fixed pauses: median %.2f ms (p90 %.2f)\n", median(ours),
              p90(ours));
  std::printf("  xdotool mousemove X Y click 1: median %.1f ms\n", median(xdotool));
  figures.add("foreground click beyond its fixed pauses, median", median(ours), "ms");
}

void windowList(Helper& helper, Figures& figures) {
  std::vector<std::unique_ptr<Program>> terms;
  const int already = static_cast<int>(call(helper, "windows").size());
  for (int i = already; i < 20; ++i)
    // Terminals that run nothing: a person's shell start-up (rc files) would
    // load the machine for a long while.
    terms.push_back(std::make_unique<Program>(std::vector<std::string>{
        "xterm", "-T", "dh-bench-" + std::to_string(i), "-geometry",
        "40x8+" + std::to_string(30 * i) + "+" + std::to_string(20 * i), "-e", "sleep", "3600"}));
  eventually([&] { return call(helper, "windows").size() >= 20; });
  std::this_thread::sleep_for(3s);  // the terminals settle
  const auto count = call(helper, "windows").size();
  std::vector<double> t;
  for (int i = 0; i < 20; ++i) call(helper, "windows");
  // Apart by more than the helper keeps a window list: each call reads the desktop afresh.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(30ms);
    t.push_back(timed([&] { call(helper, "windows"); }));
  }
  std::printf("windows with %zu windows open (of %zu applications): median %.2f ms (p90 %.2f)\n", count, count,
              median(t), p90(t));
  figures.add("windows, 20 windows open, median", median(t), "ms");
}

std::string thousandCharacters() {
  const std::string phrase = "Hello wörld, ça va? 日本語のテキスト 😀 naïve café #42; ";
  icu::UnicodeString text;
  while (text.countChar32() < 1000) text += icu::UnicodeString::fromUTF8(phrase);
  text.truncate(text.moveIndex32(0, 1000));
  std::string out;
  text.toUTF8String(out);
  return out;
}

void typing(Helper& helper, Figures& figures) {
  const std::string text = thousandCharacters();
  std::this_thread::sleep_for(5s);  // what the last measurement started has ended
  {
    Program entry({"zenity", "--entry", "--title=dh-bench-type", "--width=800"}, true);
    json w = windowOf(helper, entry.pid());
    std::this_thread::sleep_for(300ms);
    // The new dialog has the focus: no activation (and its 120 ms pause) first.
    double t = timed([&] { call(helper, "input", {{"foreground", true}, {"event", {{"type", "text"}, {"text", text}}}}); });
    call(helper, "input", {{"foreground", true}, {"event", {{"type", "key"}, {"key", "enter"}}}});
    std::string got = entry.finish(20s).first;
    std::printf("typing 1,000 characters (ASCII, accents, CJK, emoji) into a GTK entry: %.0f ms, %s\n", t,
                got == text + "\n" ? "every character exact" : "WRONG TEXT ARRIVED");
    // Only typing that arrived exact is a time to compare.
    if (got == text + "\n") figures.add("typing 1,000 characters into a GTK entry", t, "ms");
  }
  {
    Program entry({"zenity", "--entry", "--title=dh-bench-xdotool", "--width=800"}, true);
    json w = windowOf(helper, entry.pid());
    std::this_thread::sleep_for(300ms);
    double t = timed([&] { run({"xdotool", "type", text}); });
    run({"xdotool", "key", "Return"});
    std::string got = entry.finish(20s).first;
    std::size_t same = 0;
    while (same < got.size() && same < text.size() && got[same] == text[same]) ++same;
    std::printf("  xdotool type (its default 12 ms delay): %.0f ms, %s\n", t,
                got == text + "\n" ? "every character exact"
                                   : ("wrong text: the first " + std::to_string(same) + " bytes of " +
                                      std::to_string(text.size()) + " right")
                                         .c_str());
  }
}

// The widget factory's main window: a snapshot through the protocol (the
// first one of a freshly started application, then warm), beside pyatspi's
// walk of the same window; a press's round trip.
void accessibility(Helper& helper, Figures& figures) {
  Program factory({"gtk3-widget-factory"});
  json w = windowOf(helper, factory.pid(), 30s);
  // The application's tree is complete once it has drawn its window.
  std::this_thread::sleep_for(1500ms);
  json params{{"window", w["id"]}};
  double first = timed([&] { call(helper, "axTree", params); });
  std::vector<double> ours;
  std::size_t nodes = 0;
  for (int i = 0; i < 30; ++i) ours.push_back(timed([&] { nodes = call(helper, "axTree", params)["nodes"].size(); }));
  std::printf("axTree of gtk3-widget-factory (%zu nodes shown), default budgets: median %.1f ms (p90 %.1f); "
              "the first of a fresh application, set-up included: %.1f ms\n",
              nodes, median(ours), p90(ours), first);
  figures.add("axTree of gtk3-widget-factory, median", median(ours), "ms");
  figures.add("axTree of gtk3-widget-factory: nodes shown", static_cast<double>(nodes), "nodes", "info");
  figures.add("axTree, the first of a fresh application", first, "ms");
  std::string script = std::string(BENCH_DIR) + "/pyatspi_walk.py";
  std::string walks = run({"/usr/bin/python3", script, std::to_string(factory.pid()), "7"});
  std::vector<double> theirs;
  std::size_t walked = 0;
  for (std::size_t at = 0; at < walks.size();) {
    std::size_t end = walks.find('\n', at);
    if (end == std::string::npos) break;
    double ms = 0;
    if (std::sscanf(walks.c_str() + at, "%lf %zu", &ms, &walked) == 2) theirs.push_back(ms);
    at = end + 1;
  }
  if (!theirs.empty())
    std::printf("  pyatspi walk of the same window (%zu objects): median %.1f ms (%.1fx)\n", walked, median(theirs),
                median(theirs) / median(ours));
  else
    std::printf("  pyatspi walk: not available (python3-pyatspi)\n");

  json tree = call(helper, "axTree", params);
  std::string ref;
  for (const auto& n : tree["nodes"])
    if (n["role"] == "checkbox" && n.value("name", "") == "checkbutton" && !n.contains("disabled")) {
      ref = n["ref"];
      break;
    }
  std::vector<double> presses;
  for (int i = 0; i < 20 && !ref.empty(); ++i)
    presses.push_back(timed([&] { call(helper, "axAction", {{"ref", ref}, {"action", "press"}}); }));
  if (!presses.empty()) {
    std::printf("axAction press round trip: median %.2f ms (p90 %.2f)\n", median(presses), p90(presses));
    figures.add("axAction press round trip, median", median(presses), "ms");
  }
}

// What an agent does over and over, through each front end side by side in
// one run: read the window, press a check box by its ref, read it again.
void agentLoop(Helper& helper, Figures& figures) {
  Program factory({"gtk3-widget-factory"});
  json w = windowOf(helper, factory.pid(), 30s);
  std::this_thread::sleep_for(1500ms);
  const std::string window = w["id"];
  auto checkbox = [](const json& nodes) {
    for (const auto& n : nodes)
      if (n["role"] == "checkbox" && n.value("name", "") == "checkbutton" && !n.contains("disabled"))
        return n["ref"].get<std::string>();
    throw std::runtime_error("no check box in the snapshot");
  };
  auto lineLoop = [&] {
    std::string ref = checkbox(call(helper, "axTree", {{"window", window}})["nodes"]);
    call(helper, "axAction", {{"ref", ref}, {"action", "press"}});
    call(helper, "axTree", {{"window", window}});
  };

  deskhand::testing::SimProcess mcp({"--mcp"}, helperPath());
  int id = 0;
  auto rpc = [&](const std::string& method, const json& params) {
    std::string key = "r" + std::to_string(++id);
    mcp.send(json{{"jsonrpc", "2.0"}, {"id", key}, {"method", method}, {"params", params}}.dump() + "\n");
    for (;;) {
      auto line = mcp.readLine(std::chrono::seconds(20));
      if (!line) throw std::runtime_error("no MCP answer to " + method);
      json answer = json::parse(*line);
      if (answer.value("id", json()) != key) continue;
      if (!answer.contains("result") || answer["result"].value("isError", false))
        throw std::runtime_error(method + ": " + line->substr(0, 300));
      return answer["result"];
    }
  };
  rpc("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                     {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  auto tool = [&](const std::string& name, const json& args) {
    return rpc("tools/call", {{"name", name}, {"arguments", args}});
  };
  auto mcpLoop = [&] {
    std::string text = tool("snapshot", {{"window", window}})["content"][0]["text"];
    // A line of the compact text: ref, role, "name", = "value", frame, actions.
    std::size_t at = text.find(" checkbox \"checkbutton\"");
    while (at != std::string::npos && text.find(" disabled", at) < text.find('\n', at)) at = text.find(" checkbox \"checkbutton\"", at + 1);
    if (at == std::string::npos) throw std::runtime_error("no check box in the MCP snapshot");
    std::size_t start = text.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    while (text[start] == ' ') ++start;
    tool("element_action", {{"ref", text.substr(start, at - start)}, {"action", "press"}});
    tool("snapshot", {{"window", window}});
  };
  lineLoop();
  mcpLoop();
  std::vector<double> line, viaMcp;
  for (int block = 0; block < 5; ++block) {
    for (int i = 0; i < 4; ++i) line.push_back(timed(lineLoop));
    for (int i = 0; i < 4; ++i) viaMcp.push_back(timed(mcpLoop));
  }
  std::printf("snapshot, press, snapshot on gtk3-widget-factory: line protocol median %.1f ms (p90 %.1f), "
              "MCP median %.1f ms (p90 %.1f): ratio %.2f\n",
              median(line), p90(line), median(viaMcp), p90(viaMcp), median(viaMcp) / median(line));
  figures.add("snapshot, press, snapshot: line protocol, median", median(line), "ms");
  figures.add("snapshot, press, snapshot: MCP, median", median(viaMcp), "ms");
}

using deskhand::bench::statusField;

// 1,000 requests written at once, alternating a snapshot and a find on
// gtk3-widget-factory's window, by this build and by the one named in
// DESKHAND_OTHER_HELPER (a build from before a change), one after the other:
// the threads and resident memory during the burst, and the memory 12 s and
// 60 s after (idle workers end after 10 s).
void burstOn(Helper& helper, Figures& figures, const std::string& executable, const char* label) {
  // An application of its own for each build: the one before may still be
  // busy with answers nobody reads any more.
  Program factory({"gtk3-widget-factory"});
  const std::string window = windowOf(helper, factory.pid(), 30s)["id"];
  std::this_thread::sleep_for(1500ms);
  deskhand::testing::SimProcess p({}, executable);
  int id = 0;
  auto ask = [&](const std::string& method, const json& params) {
    p.send(json{{"id", ++id}, {"method", method}, {"params", params}}.dump() + "\n");
    if (!p.readLine(std::chrono::seconds(20))) throw std::runtime_error("no answer to " + method);
  };
  ask("requestPermissions", {{"grant", "accessibility"}});
  for (int i = 0; i < 5; ++i) ask("snapshot", {{"window", window}});
  std::this_thread::sleep_for(2s);
  const long idle = statusField(p.pid(), "VmRSS:");
  const int n = 1000;
  std::string burst;
  for (int i = 0; i < n; ++i)
    burst += (i % 2 == 0 ? json{{"id", ++id}, {"method", "snapshot"}, {"params", {{"window", window}}}}
                         : json{{"id", ++id}, {"method", "find"}, {"params", {{"window", window}, {"role", "button"}}}})
                 .dump() + "\n";
  auto start = Clock::now();
  std::thread writer([&] { p.send(burst); });
  long threads = 0, peak = 0;
  for (int i = 0; i < n; ++i) {
    auto line = p.readLine(std::chrono::seconds(60));
    if (!line || line->find("\"result\"") == std::string::npos) {
      writer.join();
      throw std::runtime_error("the burst was not answered: " + line.value_or("(nothing)").substr(0, 200));
    }
    if (i % 10 == 0) {
      threads = std::max(threads, statusField(p.pid(), "Threads:"));
      peak = std::max(peak, statusField(p.pid(), "VmRSS:"));
    }
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  std::this_thread::sleep_for(12s);
  const long after12 = statusField(p.pid(), "VmRSS:");
  std::this_thread::sleep_for(48s);
  const long after60 = statusField(p.pid(), "VmRSS:");
  if (*label == '\0') {
    figures.add("burst: resident memory idle before", idle / 1024.0, "MiB");
    figures.add("burst of 1,000 snapshot/find", s, "s");
    figures.add("burst: resident memory at most", peak / 1024.0, "MiB");
    figures.add("burst: resident memory 12 s after", after12 / 1024.0, "MiB");
    figures.add("burst: resident memory a minute after", after60 / 1024.0, "MiB");
  }
  std::printf("snapshot/find burst%s: %d in %.2f s, at most %ld threads; resident %.1f MiB idle before, %.1f MiB at "
              "most, %.1f MiB 12 s after, %.1f MiB a minute after (%ld threads)\n",
              label, n, s, threads, idle / 1024.0, peak / 1024.0, after12 / 1024.0, after60 / 1024.0,
              statusField(p.pid(), "Threads:"));
}

void burst(Helper& helper, Figures& figures) {
  burstOn(helper, figures, helperPath(), "");
  if (const char* other = std::getenv("DESKHAND_OTHER_HELPER"); other != nullptr && *other != '\0')
    burstOn(helper, figures, other, " (the other build)");
}

// 1,000 screenshots written at once to a helper of their own: how long they
// take, the resident memory before, at most and 12 s after (large buffers kept
// for reuse while screenshots keep coming are handed back once idle).
void screenshotBurst(Helper&, Figures& figures) {
  deskhand::testing::SimProcess p({}, helperPath());
  int id = 0;
  for (int i = 0; i < 5; ++i) {
    p.send(json{{"id", ++id}, {"method", "screenshot"}}.dump() + "\n");
    if (!p.readLine(std::chrono::seconds(20))) throw std::runtime_error("no answer to screenshot");
  }
  std::this_thread::sleep_for(2s);
  const long idle = statusField(p.pid(), "VmRSS:");
  const int n = 1000;
  std::string burst;
  for (int i = 0; i < n; ++i) burst += json{{"id", ++id}, {"method", "screenshot"}}.dump() + "\n";
  auto start = Clock::now();
  std::thread writer([&] { p.send(burst); });
  long peak = 0;
  for (int i = 0; i < n; ++i) {
    auto line = p.readLine(std::chrono::seconds(60));
    if (!line || line->find("\"result\"") == std::string::npos) {
      writer.join();
      throw std::runtime_error("the screenshots were not answered: " + line.value_or("(nothing)").substr(0, 200));
    }
    if (i % 10 == 0) peak = std::max(peak, statusField(p.pid(), "VmRSS:"));
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  std::this_thread::sleep_for(12s);
  const long after12 = statusField(p.pid(), "VmRSS:");
  figures.add("1,000 pipelined screenshots", s, "s");
  figures.add("screenshot burst: resident memory before", idle / 1024.0, "MiB");
  figures.add("screenshot burst: resident memory at most", peak / 1024.0, "MiB");
  figures.add("screenshot burst: resident memory 12 s after", after12 / 1024.0, "MiB");
  std::printf("1,000 pipelined screenshots: %.2f s; resident %.1f MiB before, %.1f MiB at most, %.1f MiB 12 s after "
              "(%.2fx before)\n",
              s, idle / 1024.0, peak / 1024.0, after12 / 1024.0, static_cast<double>(after12) / idle);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (std::getenv("DESKHAND_TEST_DESKTOP") == nullptr) {
    std::fprintf(stderr, "desktop_bench clicks and types: run it through scripts/bench, on a virtual desktop\n");
    return 2;
  }
  Helper helper;
  call(helper, "requestPermissions", {{"grant", "accessibility"}});
  // A part that fails says so; the others still run.
  int failed = 0;
  // Parts named on the command line only (all by default).
  Figures figures;
  const std::pair<const char*, void (*)(Helper&, Figures&)> parts[] = {{"screenshots", screenshots}, {"clicks", clicks},
                                                              {"windows", windowList},     {"typing", typing},
                                                              {"accessibility", accessibility},
                                                              {"agent-loop", agentLoop},
                                                              {"burst", burst},
                                                              {"screenshot-burst", screenshotBurst}};
  for (auto [name, part] : parts) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == name;
    if (!wanted) continue;
    try {
      part(helper, figures);
    } catch (const std::exception& e) {
      std::printf("  (this part failed: %s)\n", e.what());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
