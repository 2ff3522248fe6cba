// Feeds arbitrary bytes to the request server on a fake desktop, as standard
// input would bring them: cut into chunks of a size the input chooses, framed
// into lines by the reader's framer, each line served and answered by the
// line protocol or the MCP server (the input chooses). Checks that every
// answer is one whole line of JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_server.h"
#include "platform/fake/fake_desktop.h"
#include "server/reader.h"
#include "server/request_line.h"
#include "server/server.h"
#include "text/utf8.h"
#include "vocabulary/context.h"

namespace {

using json = nlohmann::json;

class CheckingSink : public deskhand::LineSink {
 public:
  void write(std::string_view lines) override {
    if (lines.empty() || lines.back() != '\n') std::abort();
    while (!lines.empty()) {
      auto nl = lines.find('\n');
      // The answer is JSON text (ids are echoed as written, so it is read
      // as requests are: numbers beyond a double included).
      auto answer = deskhand::parseRequestLine(lines.substr(0, nl));
      if (!answer) std::abort();
      if (answer->value.is_array()) {
        // A batch's answers (MCP on 2025-03-26): one line, an array of them;
        // their ids are checked by the protocol tests, not here.
        if (answer->value.empty()) std::abort();
        for (const auto& one : answer->value)
          if (!one.is_object()) std::abort();
      } else if (!answer->value.is_object()) {
        std::abort();
      }
      if (answer->idText) ids.push_back(*answer->idText);
      lines.remove_prefix(nl + 1);
    }
  }
  std::vector<std::string> ids;  // of the answers written since last cleared
};

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// The request line's pre-pass and the JSON reader agree on the line: a
// line holding a NUL (which the reader would take for its end) is never
// carried out (MCP answers it as JSON-RPC's parse error, whose id is null),
// and every answer's id is the request's own text (not one rebuilt from
// what the reader made of it), but for lone surrogates, which read as U+FFFD.
void checkIds(std::string_view line, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  if (line.find('\0') != std::string_view::npos) {
    for (const auto& id : ids)
      if (id != "null") std::abort();
    return;
  }
  const std::string request = withoutBlanks(line);
  for (const auto& id : ids) {
    if (id == "null" || id.find("\\ufffd") != std::string::npos) continue;  // JSON-RPC's "id": null for errors
    if (request.find(withoutBlanks(id)) == std::string::npos) std::abort();
  }
}

const char* kDesktop = R"({
  "apps":[{"pid":100,"name":"App","windows":[{"id":"win","window":10,"children":[
     {"AXRole":"AXButton","AXTitle":"OK","actions":["AXPress"]},
     {"AXRole":"AXTextField","AXValue":"text"},{"$ref":"win"}]}],"focusedWindow":"win"}],
  "windows":[{"id":10,"pid":100,"frame":[0,0,64,48]}],
  "displays":[{"id":1,"frame":[0,0,64,48],"scale":1}],
  "installed":[{"name":"App","bundleId":"com.example.app"}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static deskhand::fake::FakeDesktop desktop(json::parse(kDesktop));
  static deskhand::ProcessState state(desktop);
  static deskhand::MainQueue mainQueue;
  static CheckingSink sink;
  static deskhand::TaskPool pool(1, 1);  // unused: requests are answered inline below
  static deskhand::Server lines(deskhand::Context{state, desktop, mainQueue}, sink, pool);
  static deskhand::mcp::McpServer mcp(deskhand::Context{state, desktop, mainQueue}, sink, pool);
  static bool quiet = [] {
    desktop.keepEffects(false);
    return true;
  }();
  (void)quiet;

  if (size == 0) return 0;
  // The first byte sets the size of the chunks the rest arrives in, and its
  // high bit the protocol.
  const std::size_t chunk = 1 + (data[0] & 0x7F) % 97;
  deskhand::LineServer& server = (data[0] & 0x80) != 0 ? static_cast<deskhand::LineServer&>(mcp) : lines;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  // Each line is answered on this thread, so that a failure is found with its input.
  deskhand::LineFramer framer;
  auto serve = [&server](std::string_view line) {
    sink.ids.clear();
    server.serveInline(line);
    checkIds(deskhand::validUtf8(line), sink.ids);
  };
  while (!input.empty()) {
    std::size_t n = std::min(chunk, input.size());
    framer.feed(input.substr(0, n), serve);
    input.remove_prefix(n);
  }
  framer.finish(serve);
  mainQueue.drain();
  return 0;
}
