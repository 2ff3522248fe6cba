// The keeper's own program (see atspi_line_keeper.h).
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/atspi/atspi_act.h"
#include "platform/atspi/atspi_line_keeper.h"
#include "platform/atspi/atspi_registry.h"

namespace deskhand::atspi {

namespace {

struct Held {
  int fd = -1;
  platform::Pid pid = 0;
  bool answered = false;
  bool alone = false;  // the helper no longer has it: the keeper may read it
};

class Keeper {
 public:
  Keeper(int control, const std::string& busAddress)
      : control_(control), registry_([busAddress] { return busAddress; }) {}
  ~Keeper() {
    for (auto& [id, held] : held_) ::close(held.fd);
    for (auto& [pid, fd] : processes_) ::close(fd);
  }

  int run() {
    auto lastLook = std::chrono::steady_clock::now();
    for (;;) {
      if (control_ < 0 && held_.empty()) return 0;
      std::vector<pollfd> watched;
      if (control_ >= 0) watched.push_back({control_, POLLIN, 0});
      std::vector<std::uint64_t> ids;
      for (const auto& [id, held] : held_) {
        // Only the one reader: the helper, while it has the connection.
        watched.push_back({held.fd, static_cast<short>(held.alone ? POLLIN : 0), 0});
        ids.push_back(id);
      }
      std::vector<platform::Pid> pids;
      for (const auto& [pid, fd] : processes_) {
        watched.push_back({fd, POLLIN, 0});
        pids.push_back(pid);
      }
      const bool looking = std::any_of(held_.begin(), held_.end(), [](const auto& h) { return h.second.alone; });
      const int ready = ::poll(watched.data(), watched.size(), looking ? 1000 : -1);
      if (ready < 0 && errno != EINTR) return 1;
      std::size_t at = 0;
      if (control_ >= 0) {
        if (watched[at].revents != 0) serveControl();
        ++at;
      }
      for (std::uint64_t id : ids) {
        const short events = watched[at++].revents;
        auto found = held_.find(id);
        if (found == held_.end()) continue;
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
          drop(id);
        } else if ((events & POLLIN) != 0) {
          // What the application sends now is the action's answer, or
          // something after it: let it go by.
          char sink[4096];
          const ssize_t got = ::recv(found->second.fd, sink, sizeof sink, MSG_DONTWAIT);
          if (got == 0) drop(id);
          else if (got > 0) found->second.answered = true;
        }
      }
      for (platform::Pid pid : pids)
        if (watched[at++].revents != 0) dropProcess(pid);
      if (looking && std::chrono::steady_clock::now() - lastLook >= std::chrono::seconds(1)) {
        lookAtApplications();
        lastLook = std::chrono::steady_clock::now();
      }
    }
  }

 private:
  void serveControl() {
    KeeperMessage message;
    iovec part{&message, sizeof message};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    header.msg_control = space;
    header.msg_controllen = sizeof space;
    const ssize_t got = ::recvmsg(control_, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int)))
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    if (got != static_cast<ssize_t>(sizeof message)) {
      if (fd >= 0) ::close(fd);
      // The helper has ended: every connection is the keeper's alone now.
      if (got <= 0) {
        ::close(control_);
        control_ = -1;
        for (auto& [id, held] : held_) held.alone = true;
      }
      return;
    }
    switch (message.kind) {
      case KeeperMessage::Hold:
        if (fd < 0) return;
        if (held_.count(message.id) != 0 || !watchProcess(message.pid)) {
          ::close(fd);
          return;
        }
        held_[message.id] = Held{fd, message.pid, message.answered != 0, false};
        return;
      case KeeperMessage::Answered:
        if (auto found = held_.find(message.id); found != held_.end()) found->second.answered = true;
        break;
      case KeeperMessage::Let:
        drop(message.id);
        break;
      case KeeperMessage::Orphan:
        if (auto found = held_.find(message.id); found != held_.end()) found->second.alone = true;
        break;
      default:
        break;
    }
    if (fd >= 0) ::close(fd);
  }

  // Its connections go when the application ends; false when it has
  // already.
  bool watchProcess(platform::Pid pid) {
    if (processes_.count(pid) != 0) return true;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno != ESRCH;  // a kernel without pidfds: kept until closed
    processes_[pid] = fd;
    return true;
  }

  void drop(std::uint64_t id) {
    auto found = held_.find(id);
    if (found == held_.end()) return;
    ::close(found->second.fd);
    const platform::Pid pid = found->second.pid;
    held_.erase(found);
    for (const auto& [other, held] : held_)
      if (held.pid == pid) return;
    if (auto process = processes_.find(pid); process != processes_.end()) {
      ::close(process->second);
      processes_.erase(process);
    }
  }

  void dropProcess(platform::Pid pid) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, held] : held_)
      if (held.pid == pid) ids.push_back(id);
    for (std::uint64_t id : ids) drop(id);
    if (auto process = processes_.find(pid); process != processes_.end()) {
      ::close(process->second);
      processes_.erase(process);
    }
  }

  // The helper's own rule for letting a connection go: its action has been
  // answered and no window of the application is modal any more (so no
  // handler of it can still be running its loop).
  void lookAtApplications() {
    std::set<platform::Pid> ready;
    std::set<platform::Pid> waiting;
    for (const auto& [id, held] : held_) {
      if (!held.alone) continue;
      (held.answered ? ready : waiting).insert(held.pid);
    }
    for (platform::Pid pid : ready) {
      if (waiting.count(pid) != 0) continue;
      auto app = registry_.application(pid);
      if (!app || modalShowing(*app)) continue;
      std::vector<std::uint64_t> ids;
      for (const auto& [id, held] : held_)
        if (held.pid == pid && held.alone) ids.push_back(id);
      for (std::uint64_t id : ids) drop(id);
    }
  }

  int control_;
  Registry registry_;
  std::map<std::uint64_t, Held> held_;
  std::map<platform::Pid, int> processes_;
};

}  // namespace

int keepActionLines(int control, const std::string& busAddress) {
  // Nothing but the control connection is the keeper's to have.
  ::close_range(static_cast<unsigned>(control) + 1, ~0U, 0);
  Keeper keeper(control, busAddress);
  return keeper.run();
}

}  // namespace deskhand::atspi
