/*
 * Checks the sway IPC client against a small server run on a thread inside the test process. A
 * request travels over a Unix socket to that thread, which reads it whole, passes it to the test's
 * callback and sends back the raw bytes returned. Counts of connections and requests show whether
 * a connection was kept and whether a command went out twice. The client must have closed its end
 * before the server is destroyed, because the server's thread may be waiting in recv; declaring
 * the client after the server gives that order.
 */
#include "platform/wlroots/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace deskhand::wlroots {
namespace {

using namespace std::chrono_literals;

// A stand-in compositor on a socket of its own: each connection's requests
// are read whole and answered by `answer` (raw bytes: framing included, so
// a test can answer garbage).
class StandIn {
 public:
  using Answer = std::function<std::string(std::uint32_t type, const std::string& payload)>;
  explicit StandIn(Answer answer) : answer_(std::move(answer)) {
    path_ = (std::filesystem::temp_directory_path() / ("sway-ipc-test." + std::to_string(::getpid()) + "." +
                                                       std::to_string(reinterpret_cast<std::uintptr_t>(this))))
                .string();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The zeroed struct and the size less one leave a terminating null. The path has to fit:
    // sun_path holds 108 bytes on Linux.
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    ::unlink(path_.c_str());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    // The thread starts last, when the socket already listens, so a client can connect as soon as
    // the constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~StandIn() {
    // The flag is set before the shutdown wakes a blocked accept, and the descriptor is closed
    // after the join, so the thread cannot call accept on a reused number.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  int requests() const { return requests_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      ++connections_;
      for (;;) {
        // The header is 6 bytes of magic, then length and type in native byte order. "[con_id=5]
        // focus" has length 16, so 30 bytes arrive in all.
        char header[14];
        if (!readAll(c, header, sizeof header)) break;
        std::uint32_t length = 0, type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        std::string payload(length, '\0');
        if (!readAll(c, payload.data(), length)) break;
        // Counted before the answer goes out, so a request that is met with "close" counts too.
        ++requests_;
        std::string reply = answer_(type, payload);
        if (reply == "close") break;
        // An empty answer sends nothing and keeps the connection open. MSG_NOSIGNAL stops a client
        // that has already gone from ending the test process with SIGPIPE.
        if (!reply.empty()) ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }
  // recv may return fewer bytes than asked, hence the loop. Zero bytes wanted succeeds at once, as
  // with an empty payload.
  static bool readAll(int fd, char* into, std::size_t n) {
    while (n > 0) {
      ssize_t r = ::recv(fd, into, n, 0);
      if (r <= 0) return false;
      into += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

  Answer answer_;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0}, connections_{0};
};

TEST(SwayIpc, ARequestGetsItsReplyOverOneKeptConnection) {
  StandIn sway([](std::uint32_t type, const std::string& payload) {
    return frameMessage(type, "{\"type\":" + std::to_string(type) + ",\"asked\":\"" + payload + "\"}");
  });
  SwayIpc ipc(sway.path());
  EXPECT_EQ(ipc.request(ipc::kGetTree, ""), "{\"type\":4,\"asked\":\"\"}");
  EXPECT_EQ(ipc.request(ipc::kRunCommand, "[con_id=5] focus"), "{\"type\":0,\"asked\":\"[con_id=5] focus\"}");
  EXPECT_TRUE(ipc.alive());
  EXPECT_EQ(sway.connections(), 1);
}

// Whatever the other side does, a request ends: with its reply or without.
TEST(SwayIpc, GarbageSilenceAndAbsenceEndTheRequestWithoutAReply) {
  struct Case {
    const char* what;
    StandIn::Answer answer;
  };
  const Case cases[] = {
      {"wrong magic", [](std::uint32_t t, const std::string&) { return "i4-ipc" + frameMessage(t, "{}").substr(6); }},
      {"another type", [](std::uint32_t, const std::string&) { return frameMessage(99, "{}"); }},
      {"a length beyond reason",
       [](std::uint32_t t, const std::string&) {
         // The length field starts at byte 6, after the magic; it now announces 4294967280 bytes,
         // and none follow.
         std::string m = frameMessage(t, "");
         std::uint32_t huge = 0xFFFFFFF0u;
         std::memcpy(m.data() + 6, &huge, 4);
         return m;
       }},
      {"a short reply", [](std::uint32_t t, const std::string&) { return frameMessage(t, "{}").substr(0, 10); }},
      {"silence", [](std::uint32_t, const std::string&) { return std::string(); }},
      {"closing", [](std::uint32_t, const std::string&) { return std::string("close"); }},
  };
  for (const auto& c : cases) {
    StandIn sway(c.answer);
    SwayIpc ipc(sway.path());
    EXPECT_FALSE(ipc.request(ipc::kGetTree, "", 200ms)) << c.what;
    EXPECT_FALSE(ipc.alive()) << c.what;
  }
  SwayIpc nobody("/nonexistent/sway-ipc.sock");
  EXPECT_FALSE(nobody.request(ipc::kGetTree, ""));
  SwayIpc tooLong(std::string(200, 'x'));
  EXPECT_FALSE(tooLong.request(ipc::kGetTree, ""));
}

// A command that went out may have been carried out: it is never sent
// twice. A connection that failed is dropped, and the next request opens a
// new one.
TEST(SwayIpc, ACommandThatWentOutIsNeverSentAgain) {
  {
    StandIn silent([](std::uint32_t, const std::string&) { return std::string("close"); });
    SwayIpc ipc(silent.path());
    EXPECT_FALSE(ipc.request(ipc::kRunCommand, "[con_id=5] focus", 300ms));
    EXPECT_EQ(silent.requests(), 1);
  }
  {
    std::atomic<int> n{0};
    // The compositor closes the connection on reading the second request.
    StandIn once([&](std::uint32_t t, const std::string&) {
      return ++n == 2 ? std::string("close") : frameMessage(t, "[]");
    });
    SwayIpc ipc(once.path());
    EXPECT_EQ(ipc.request(ipc::kGetTree, ""), "[]");
    auto second = ipc.request(ipc::kGetTree, "");
    EXPECT_FALSE(second);  // it went out, so it is not sent again
    EXPECT_EQ(once.requests(), 2);
    EXPECT_EQ(ipc.request(ipc::kGetTree, ""), "[]");
    EXPECT_TRUE(ipc.alive());
  }
}

}  // namespace
}  // namespace deskhand::wlroots
