#pragma once
// What the tests of applications of every toolkit share: a helper with the
// accessibility grant, snapshots once a window is filled in, checks of
// frames, and scratch directories for profiles and files.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop_support.h"

namespace deskhand::testing {


using Nodes = std::vector<json>;

class DesktopToolkits : public HelperTest {
 protected:
  // The window's snapshot once the toolkit has registered and filled it in.
  Nodes treeOf(const json& window, int maxNodes = 1000) {
    json answer;
    EXPECT_TRUE(eventually(
        [&] {
          answer = helper_->call("axTree", {{"window", window["id"]}, {"maxNodes", maxNodes}});
          return answer.contains("result") && !answer["result"]["nodes"].empty();
        },
        20s))
        << answer.dump();
    return answer.contains("result") ? answer["result"]["nodes"].get<Nodes>() : Nodes{};
  }

  // Frames are global: every one overlaps the window (a toolkit may place a
  // hidden object a little beyond its edge, or park it off the screen).
  static void expectFramesInside(const Nodes& nodes, const json& window) {
    const json& w = window["frame"];
    const double left = w["x"], top = w["y"], right = left + w["w"].get<double>(), bottom = top + w["h"].get<double>();
    int framed = 0;
    for (const auto& n : nodes) {
      if (!n.contains("frame")) continue;
      const json& f = n["frame"];
      const double x = f["x"], y = f["y"], x2 = x + f["w"].get<double>(), y2 = y + f["h"].get<double>();
      if (x2 <= 0 || y2 <= 0) continue;  // off the screen: Firefox's hidden panels
      ++framed;
      EXPECT_TRUE(x < right && x2 > left && y < bottom && y2 > top) << n.dump() << " outside " << w.dump();
    }
    EXPECT_GT(framed, 0);
  }

  static json pick(const Nodes& nodes, const std::function<bool(const json&)>& pred) {
    auto it = std::find_if(nodes.begin(), nodes.end(), pred);
    return it == nodes.end() ? json() : *it;
  }
  static std::function<bool(const json&)> role(const std::string& r) {
    return [=](const json& n) { return n["role"] == r; };
  }
  static void expectAlive(const Program& app) { EXPECT_EQ(kill(app.pid(), 0), 0) << "the application died"; }
};

// A directory of its own for a program's profile, removed with the object.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix) {
    std::string templ = "/tmp/deskhand-" + prefix + ".XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = templ;
  }
  ~ScratchDirectory() { run({"rm", "-rf", path}); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::string path;
};

}  // namespace deskhand::testing
