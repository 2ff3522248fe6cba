#pragma once
// The HTTP transport's connections: the listening socket, accepting, and a
// thread for each open connection, which reads its requests one after the
// other and hands each to the router. Every bound is here:
//  - at most `maxConnections` are open at once; one more is answered 503
//    and closed at once, before anything of it is read, so idle
//    connections by the thousand cost nothing but their refusal;
//  - a connection that sends no request for `idle` is closed;
//  - a request must arrive whole within `request` and at most
//    `maxRequestBytes` of it are read (the router refuses a larger body by
//    its declared length before reading it; this bounds the headers, and a
//    body sent in chunks);
//  - a wait for the peer to send or to take what is written lasts at most
//    `io`: a reader too slow to take an answer in that time loses the
//    connection.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace deskhand::mcp {

struct ConnectionLimits {
  std::size_t maxConnections = 32;
  std::size_t maxRequestBytes = (4u << 20) + (64u << 10);
  std::chrono::milliseconds idle{30000};
  std::chrono::milliseconds io{10000};
  std::chrono::milliseconds request{30000};
};

class HttpConnections {
 public:
  // Serves one request read from the stream; false, or `closed` set, ends
  // the connection.
  using Serve = std::function<bool(httplib::Stream& stream, bool& closed)>;

  HttpConnections(ConnectionLimits limits, Serve serve);
  ~HttpConnections();
  HttpConnections(const HttpConnections&) = delete;
  HttpConnections& operator=(const HttpConnections&) = delete;

  // Resolves `host` and listens on the first of its addresses that can be
  // bound; false with `error` said in words when none can.
  bool listen(const std::string& host, int port, std::string& error);
  int port() const { return port_; }
  int listener() const { return listener_; }
  // Whether the address listened on is a loopback one.
  bool loopback() const { return loopback_; }

  // Accepts until stop(); the connections' threads are joined before it
  // returns.
  void run();
  // Ends run(): no more connections, and those open are shut.
  void stop();

 private:
  void worker();
  void serveConnection(int fd);
  void refuse(int fd);
  void closeGently(int fd);

  const ConnectionLimits limits_;
  const Serve serve_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // stop() writes, the accepting loop wakes
  int port_ = 0;
  bool loopback_ = false;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> queue_;   // accepted, waiting for a thread
  std::set<int> open_;      // queued or being served
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace deskhand::mcp
