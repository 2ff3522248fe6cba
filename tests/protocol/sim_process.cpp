/*
 * Starts a child program with its standard input, output and error tied to this process, so that a
 * test can feed it, read its answers and collect its exit status and sanitizer logs. The
 * constructor makes a log directory, then the descriptors, then the child; the destructor undoes
 * what is left. Output read past one line feed stays in buffer_ for the next readLine or
 * remainingOutput. closeAndWait sets in_ and pid_ to -1 once the input is closed and the child
 * reaped, so the destructor neither closes nor kills twice.
 */
#include "sim_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace deskhand::testing {

namespace {

// Keeps the options already set and puts the log path after them: with "a=1" inherited, the entry
// reads NAME=a=1:log_path=DIR/asan, and with nothing inherited NAME=log_path=DIR/asan.
std::string withLogPath(const char* name, const std::string& dir, const char* prefix) {
  std::string value = std::getenv(name) ? std::getenv(name) : "";
  if (!value.empty()) value += ":";
  return std::string(name) + "=" + value + "log_path=" + dir + "/" + prefix;
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args, std::string executable,
                       const std::vector<std::string>& envChanges, Output output) {
  char tmpl[] = "/tmp/deskhand-sim-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  logDir_ = tmpl;

  int in[2], out[2], err[2];
  // pipe then FD_CLOEXEC, not pipe2: macOS has no pipe2. The tests start
  // their children from one thread, so no other child can inherit the ends.
  for (int* ends : {in, out, err}) {
    // Comparing the array addresses picks out standard output, so input and error stay pipes in
    // both modes.
    if (ends == out && output == Output::Socket) {
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair");
      // Only the child writes; the test's end reads.
      shutdown(ends[0], SHUT_WR);
    } else if (pipe(ends) != 0) {
      throw std::runtime_error("pipe");
    }
    // The copies made by dup2 do not carry the flag, so descriptors 0 to 2 survive the exec and
    // the originals close. A child that kept in[1] would never see end of input.
    for (int i = 0; i < 2; ++i) fcntl(ends[i], F_SETFD, FD_CLOEXEC);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv{executable};
  for (auto& a : args) argv.push_back(a);
  std::vector<char*> cargv;
  // These pointers refer into argv's strings, so argv must be complete before this loop and
  // unchanged until the spawn.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  auto changed = [&](const std::string& entry) {
    for (const auto& c : envChanges) {
      // Without a '=' the whole entry is the name. The "=" added below keeps a change to "PATH"
      // from matching "PATHEXT=x".
      std::string name = c.substr(0, c.find('='));
      if (entry.rfind(name + "=", 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    // rfind(x, 0) gives 0 on a match, so a non-zero result means the entry does not start with x.
    // The sanitizer variables are left out here because they are added again below with the log
    // path.
    if (s.rfind("ASAN_OPTIONS=", 0) && s.rfind("UBSAN_OPTIONS=", 0) && s.rfind("TSAN_OPTIONS=", 0) && !changed(s))
      env.push_back(s);
  }
  for (const auto& c : envChanges)
    if (c.find('=') != std::string::npos) env.push_back(c);
  env.push_back(withLogPath("ASAN_OPTIONS", logDir_, "asan"));
  env.push_back(withLogPath("UBSAN_OPTIONS", logDir_, "ubsan"));
  env.push_back(withLogPath("TSAN_OPTIONS", logDir_, "tsan"));
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, cargv.data(), cenv.data()) != 0)
    throw std::runtime_error("spawn " + executable);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end open, reading the child's output would never reach end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
  std::string cmd = logDir_;
  if (DIR* d = opendir(logDir_.c_str())) {
    // rmdir removes only an empty directory, so the logs go first.
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') unlink((logDir_ + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(logDir_.c_str());
}

void SimProcess::send(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(in_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to deskhand-sim failed");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool SimProcess::sendWithin(const std::string& bytes, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Non-blocking only for this call: send relies on a write that waits, so the old flags go back
  // at the end.
  int flags = fcntl(in_, F_GETFL);
  fcntl(in_, F_SETFL, flags | O_NONBLOCK);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(in_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    // A full pipe gives EAGAIN, which leads on to the deadline check and the poll; other errors
    // give up.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (rest.count() <= 0) break;
    pollfd w{in_, POLLOUT, 0};
    poll(&w, 1, static_cast<int>(rest.count()));
  }
  fcntl(in_, F_SETFL, flags);
  return left == 0;
}

std::optional<std::string> SimProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(out_, chunk, sizeof chunk);
    // At end of file an unfinished line stays in buffer_, where remainingOutput finds it.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

int SimProcess::closeAndWait(std::chrono::milliseconds timeout) {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives
      // 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(2000);
  }
  // pid_ is kept, so the destructor still kills and reaps the child.
  return -1;
}

namespace {

// Whatever can be read from the descriptor now, without waiting.
void drain(int fd, std::string& text) {
  char chunk[65536];
  fcntl(fd, F_SETFL, O_NONBLOCK);
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string SimProcess::stderrText() {
  std::string text;
  drain(err_, text);
  return text;
}

std::size_t SimProcess::pendingOutput() const {
  int bytes = 0;
  // Counts both the bytes already moved into buffer_ and those the kernel still holds.
  return ioctl(out_, FIONREAD, &bytes) == 0 ? buffer_.size() + static_cast<std::size_t>(bytes) : buffer_.size();
}

std::string SimProcess::remainingOutput() {
  std::string text;
  // The buffered bytes came first, so they go in front of what is drained, and buffer_ is left
  // empty.
  text.swap(buffer_);
  drain(out_, text);
  return text;
}

std::string SimProcess::sanitizerReports() {
  std::string all;
  if (DIR* d = opendir(logDir_.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream f(logDir_ + "/" + e->d_name);
      std::stringstream ss;
      ss << f.rdbuf();
      all += ss.str();
    }
    closedir(d);
  }
  return all;
}

}  // namespace deskhand::testing
