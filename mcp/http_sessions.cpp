#include "mcp/http_sessions.h"

#include <openssl/rand.h>

#include <array>
#include <vector>

namespace deskhand::mcp {

namespace {

// 32 random bytes in hex: visible ASCII, as the header's rules ask, and
// not to be guessed.
std::string newSessionId() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace

HttpSessions::Lease HttpSessions::open() {
  std::string id = newSessionId();
  if (id.empty()) return nullptr;
  std::vector<Lease> gone;  // let go outside the lock, after it
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (now - it->second.used > idleLimit_ && it->second.session.use_count() == 1) {
        gone.push_back(std::move(it->second.session));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    if (sessions_.size() >= maxSessions_) {
      Lease freed = makePlace();
      if (!freed) return nullptr;
      gone.push_back(std::move(freed));
    }
  }
  auto session = unlisted();
  session->id = std::move(id);
  return session;
}

HttpSessions::Lease HttpSessions::unlisted() {
  auto session = std::make_shared<Session>();
  session->server = std::make_unique<McpServer>(context_, noOutput_, pool_);
  return session;
}

HttpSessions::Lease HttpSessions::makePlace() {
  auto oldest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
    if (it->second.session.use_count() == 1 && (oldest == sessions_.end() || it->second.used < oldest->second.used))
      oldest = it;
  if (oldest == sessions_.end()) return nullptr;
  Lease out = std::move(oldest->second.session);
  sessions_.erase(oldest);
  return out;
}

void HttpSessions::admit(const Lease& session) {
  Lease gone;
  std::lock_guard lock(mutex_);
  // Another initialize may have taken the last place meanwhile.
  if (sessions_.size() >= maxSessions_) gone = makePlace();
  sessions_[session->id] = Entry{session, Clock::now()};
}

HttpSessions::Lease HttpSessions::find(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  it->second.used = Clock::now();
  return it->second.session;
}

bool HttpSessions::close(std::string_view id) {
  Lease gone;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  gone = std::move(it->second.session);
  sessions_.erase(it);
  return true;
}

}  // namespace deskhand::mcp
