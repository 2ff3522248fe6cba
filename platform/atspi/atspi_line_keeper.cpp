#include "platform/atspi/atspi_line_keeper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace deskhand::atspi {

LineKeeper::~LineKeeper() {
  // Closing the control connection is what tells the keeper the helper has
  // ended; it goes on by itself.
  if (control_ >= 0) ::close(control_);
}

bool LineKeeper::start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Nothing of the host's reaches the keeper: no standard streams (a host
  // waiting for the end of the helper's output would wait for the keeper),
  // and a session of its own, so that stopping the helper's process group
  // does not take the connections with it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = "/proc/self/exe";
  char* argv[] = {const_cast<char*>("deskhand"), const_cast<char*>(kKeeperArgument),
                  const_cast<char*>(busAddress_.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pair[1]);
  if (spawned != 0) {
    ::close(pair[0]);
    return false;
  }
  control_ = pair[0];
  keeper_ = pid;
  return true;
}

bool LineKeeper::send(const KeeperMessage& message, int fd) {
  iovec part{const_cast<KeeperMessage*>(&message), sizeof message};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    header.msg_control = space;
    header.msg_controllen = sizeof space;
    cmsghdr* carried = CMSG_FIRSTHDR(&header);
    carried->cmsg_level = SOL_SOCKET;
    carried->cmsg_type = SCM_RIGHTS;
    carried->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(carried), &fd, sizeof fd);
  }
  for (;;) {
    if (::sendmsg(control_, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message)) return true;
    if (errno != EINTR) break;
  }
  // The keeper has gone (it never ends while the helper lives, unless it
  // failed): what it held went with it, and a new one is started for the
  // next connection.
  ::close(control_);
  control_ = -1;
  if (keeper_ > 0) (void)::waitpid(keeper_, nullptr, WNOHANG);
  keeper_ = -1;
  return false;
}

std::uint64_t LineKeeper::hold(int fd, platform::Pid pid, bool answered) {
  std::lock_guard lock(mutex_);
  if (fd < 0 || (control_ < 0 && !start())) return 0;
  KeeperMessage message;
  message.kind = KeeperMessage::Hold;
  message.pid = pid;
  message.id = ++ids_;
  message.answered = answered ? 1 : 0;
  return send(message, fd) ? message.id : 0;
}

void LineKeeper::tell(KeeperMessage::Kind kind, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (id == 0 || control_ < 0) return;
  KeeperMessage message;
  message.kind = kind;
  message.id = id;
  (void)send(message, -1);
}

void LineKeeper::answered(std::uint64_t id) { tell(KeeperMessage::Answered, id); }
void LineKeeper::let(std::uint64_t id) { tell(KeeperMessage::Let, id); }
void LineKeeper::orphan(std::uint64_t id) { tell(KeeperMessage::Orphan, id); }

}  // namespace deskhand::atspi
