// The least a line server of this protocol can do: one thread reads a line,
// parses it with the same JSON library, and writes one answer line. deskhand's
// round trip is measured against this.
#include <unistd.h>

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("id")) continue;
    nlohmann::json response{{"id", request["id"]},
                            {"result", {{"platform", "darwin"}, {"version", "0.1.0"}, {"background", true}}}};
    std::string out = response.dump();
    out.push_back('\n');
    if (::write(1, out.data(), out.size()) < 0) return 1;
  }
}
