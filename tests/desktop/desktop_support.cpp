#include "desktop_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <openssl/evp.h>

extern char** environ;

namespace deskhand::testing {

namespace {

std::vector<char*> cArgs(std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (auto& a : argv) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

int spawn(std::vector<std::string> argv, int stdoutFd, bool ownGroup) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  auto args = cArgs(argv);
  int failed = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error("cannot run " + argv[0]);
  return pid;
}

std::string readAll(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::string helperPath() {
  const char* copy = std::getenv("DESKHAND_HELPER_COPY");
  return copy != nullptr && *copy != '\0' ? copy : DESKHAND_HELPER;
}

Helper::Helper(std::vector<std::string> env) : process_({}, helperPath(), env) {}

Helper::Helper(const std::string& executable, std::vector<std::string> env) : process_({}, executable, env) {}

Helper::~Helper() {
  EXPECT_EQ(process_.closeAndWait(), 0);
  EXPECT_EQ(process_.sanitizerReports(), "");
  EXPECT_EQ(process_.stderrText(), "");
}

json Helper::call(const std::string& method, const json& params) {
  int id = nextId_++;
  json request{{"id", id}, {"method", method}, {"params", params}};
  process_.send(request.dump() + "\n");
  for (;;) {
    auto line = process_.readLine(std::chrono::seconds(20));
    if (!line) throw std::runtime_error("no answer to " + method);
    json response = json::parse(*line);
    if (response.value("id", json()) == id) return response;
  }
}

json Helper::result(const std::string& method, const json& params) {
  json response = call(method, params);
  EXPECT_TRUE(response.contains("result")) << method << " " << params.dump() << " → " << response.dump();
  return response.value("result", json());
}

Program::Program(std::vector<std::string> argv, bool captureOutput) {
  int pipeFds[2] = {-1, -1};
  if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = spawn(std::move(argv), pipeFds[1], true);
  if (captureOutput) {
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
}

Program::~Program() {
  if (!exited_) {
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        exited_ = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!exited_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Whatever it started in its group goes too.
  kill(-pid_, SIGKILL);
  if (out_ >= 0) close(out_);
}

std::pair<std::string, int> Program::finish(std::chrono::milliseconds timeout) {
  std::string output = out_ >= 0 ? readAll(out_, timeout) : std::string();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return {output, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
    }
    std::this_thread::sleep_for(20ms);
  }
  return {output, -1};
}

std::string run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int pid = spawn(argv, fds[1], false);
  close(fds[1]);
  std::string out = readAll(fds[0], 10s);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

json windowOf(Helper& helper, int pid, std::chrono::milliseconds timeout) {
  json found;
  eventually(
      [&] {
        for (const auto& w : helper.result("windows"))
          if (w["pid"] == pid && w["onScreen"] == true) {
            found = w;
            return true;
          }
        return false;
      },
      timeout);
  if (found.is_null()) throw std::runtime_error("no window of process " + std::to_string(pid));
  return found;
}

std::array<int, 3> Picture::at(int x, int y) const {
  std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Picture decodeScreenshot(const json& result) {
  std::string text = result.at("data").get<std::string>();
  std::vector<unsigned char> jpeg(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(jpeg.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("not base64");
  jpeg.resize(static_cast<std::size_t>(n));
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  Picture p;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), p.rgb.data(), width, 0, height, TJPF_RGB, 0) != 0) p = {};
  }
  tjDestroy(handle);
  if (p.width == 0) throw std::runtime_error("not a JPEG");
  return p;
}

bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

void HelperTest::SetUp() {
  REQUIRE_TEST_DESKTOP();
  helper_ = std::make_unique<Helper>();
  helper_->result("requestPermissions", {{"grant", "accessibility"}});
}

json HelperTest::windowWithTree(int pid, const char* method) {
  json w = windowOf(*helper_, pid);
  EXPECT_TRUE(eventually([&] {
    json answer = helper_->call(method, {{"window", w["id"]}});
    return answer.contains("result") && !answer["result"]["nodes"].empty();
  })) << "no accessible tree";
  return w;
}

}  // namespace deskhand::testing
