// Feeds arbitrary bytes to the request server on a fake desktop, as lines of
// standard input would arrive, and checks that every answer is one whole line
// of JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/fake/fake_desktop.h"
#include "server/context.h"
#include "server/server.h"

namespace {

using json = nlohmann::json;

class CheckingSink : public deskhand::LineSink {
 public:
  void write(std::string_view lines) override {
    if (lines.empty() || lines.back() != '\n') std::abort();
    while (!lines.empty()) {
      auto nl = lines.find('\n');
      if (json::parse(lines.substr(0, nl), nullptr, false).is_discarded()) std::abort();
      lines.remove_prefix(nl + 1);
    }
  }
};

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
  static deskhand::Server server(deskhand::Context{state, desktop, mainQueue}, sink, pool);

  // Each line is served as the reader serves it, but answered on this thread
  // so that a failure is found with its input.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    auto nl = input.find('\n');
    std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    server.serveInline(line);
  }
  desktop.clearEffects();
  mainQueue.drain();
  return 0;
}
