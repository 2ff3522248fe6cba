// deskhand-cli: starts the helper, sends it one request and prints the answer.
//
//   deskhand-cli [--helper PATH] [--out FILE] METHOD [PARAMS-JSON]
//
// A screenshot's JPEG is written to FILE (default screenshot.jpg) and its
// base64 text left out of what is printed. Exit status: 0 for a result, 1 for
// an error answer, 2 when the helper could not be run.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

extern char** environ;

namespace {

using json = nlohmann::json;

int usage() {
  std::fprintf(stderr, "usage: deskhand-cli [--helper PATH] [--out FILE] METHOD [PARAMS-JSON]\n");
  return 2;
}

// The helper beside this program, else the one on the search path. Where
// this program lives: the kernel says so on Linux; elsewhere its name as
// started, when that is a path.
std::string defaultHelper(const char* argv0) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
  if (path.find('/') != std::string::npos) {
    path = path.substr(0, path.rfind('/') + 1) + "deskhand";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "deskhand";
}

// A pipe whose ends the helper does not inherit but through its standard
// input and output.
bool closeOnExecPipe(int ends[2]) {
  if (::pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) ::fcntl(ends[i], F_SETFD, FD_CLOEXEC);
  return true;
}

std::vector<unsigned char> fromBase64(const std::string& text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding's bytes too.
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string helper = defaultHelper(argc > 0 ? argv[0] : nullptr), out = "screenshot.jpg";
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--helper" && i + 1 < argc) {
      helper = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return usage();
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty() || rest.size() > 2) return usage();
  json request{{"id", 1}, {"method", rest[0]}};
  if (rest.size() == 2) {
    json params = json::parse(rest[1], nullptr, false);
    if (params.is_discarded()) {
      std::fprintf(stderr, "deskhand-cli: the parameters are not JSON\n");
      return 2;
    }
    request["params"] = params;
  }

  int toChild[2], fromChild[2];
  if (!closeOnExecPipe(toChild) || !closeOnExecPipe(fromChild)) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  pid_t pid = 0;
  char* childArgv[] = {helper.data(), nullptr};
  int spawned = posix_spawnp(&pid, helper.c_str(), &actions, nullptr, childArgv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "deskhand-cli: cannot run %s: %s\n", helper.c_str(), std::strerror(spawned));
    return 2;
  }

  std::string line = request.dump() + "\n";
  bool written = ::write(toChild[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  std::string answer;
  char buffer[65536];
  while (written && answer.find('\n') == std::string::npos) {
    ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(toChild[1]);  // end of input: the helper exits
  ::close(fromChild[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  json response = json::parse(answer.substr(0, answer.find('\n')), nullptr, false);
  if (response.is_discarded() || !response.is_object()) {
    std::fprintf(stderr, "deskhand-cli: no answer from %s\n", helper.c_str());
    return 2;
  }
  if (response.contains("result") && response["result"].is_object() && response["result"].contains("data") &&
      response["result"]["data"].is_string()) {
    auto jpeg = fromBase64(response["result"]["data"].get<std::string>());
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    if (!file) {
      std::fprintf(stderr, "deskhand-cli: cannot write %s\n", out.c_str());
      return 2;
    }
    response["result"]["data"] = std::to_string(jpeg.size()) + " bytes of JPEG written to " + out;
  }
  std::printf("%s\n", response.dump(2).c_str());
  return response.contains("error") ? 1 : 0;
}
