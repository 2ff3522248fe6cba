#pragma once
// What the desktop tests share: the helper as a child, programs started and
// stopped by process group, commands' output, decoded screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <array>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../protocol/sim_process.h"

namespace deskhand::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The tests drive whatever desktop DISPLAY names, so they run only where the
// test command has set up a throw-away one and says so.
#define REQUIRE_TEST_DESKTOP()                                                         \
  do {                                                                                \
    if (std::getenv("DESKHAND_TEST_DESKTOP") == nullptr)                              \
      GTEST_SKIP() << "needs the virtual desktop (scripts/test brings it up)";       \
  } while (0)

// The helper's executable: the one built beside the tests, or the one named
// by DESKHAND_HELPER_COPY (a copy for a session whose user cannot reach the
// build, or another build a benchmark compares).
std::string helperPath();

// The real helper, run as the host runs it.
class Helper {
 public:
  explicit Helper(std::vector<std::string> env = {});
  // The helper at that path instead.
  Helper(const std::string& executable, std::vector<std::string> env);
  // Ends it as a host does (end of input) and checks that it exited cleanly,
  // without a sanitizer report or a word on standard error.
  ~Helper();
  // The whole response object of one request.
  json call(const std::string& method, const json& params = json::object());
  // The result of one request; fails the test on an error answer.
  json result(const std::string& method, const json& params = json::object());
  SimProcess& process() { return process_; }

 private:
  SimProcess process_;
  int nextId_ = 1;
};

// A program on the desktop, in a process group of its own, stopped (the whole
// group) when the object goes.
class Program {
 public:
  explicit Program(std::vector<std::string> argv, bool captureOutput = false);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  int pid() const { return pid_; }
  // Its standard output up to its exit, and its exit status (-1: still running
  // at the time-out).
  std::pair<std::string, int> finish(std::chrono::milliseconds timeout = 5s);

 private:
  int pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
};

// Runs a command to its end; its standard output.
std::string run(const std::vector<std::string>& argv);

// Polls until the predicate holds (true) or the time is up (false).
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 10s);

// The first entry of `windows` owned by the process, waiting for it to appear.
json windowOf(Helper& helper, int pid, std::chrono::milliseconds timeout = 10s);

// A test with the helper started and the accessibility grant given, as a host
// does before reading trees.
class HelperTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The window of a process once its tree, as `method` reads it, has an
  // element (toolkits expose it shortly after mapping; until they register,
  // the window has no accessibility tree).
  json windowWithTree(int pid, const char* method = "axTree");

  std::unique_ptr<Helper> helper_;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const;
};
Picture decodeScreenshot(const json& result);

// Within a JPEG's error of the colour.
bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 40);

}  // namespace deskhand::testing
