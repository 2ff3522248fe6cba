#pragma once
// The sessions of the protocol versions that have them (`Mcp-Session-Id`):
// each is a conversation of its own, with its own McpServer (the version
// agreed at its initialize, the ids its cancellations name), over the
// helper's shared workers.
//
// A session is held (a Lease) by each request under way in it and by the
// list; it ends when the last lets go, always on a connection's thread,
// never on a worker: its server is never destroyed under a call of its own.
// At most `maxSessions` are listed: a new one takes the place of those idle
// for longer than `idleLimit`, else of the one used longest ago that has no
// request under way; when every one has, there is no place.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "mcp/mcp_server.h"
#include "server/output.h"
#include "server/task_pool.h"
#include "vocabulary/context.h"

namespace deskhand::mcp {

class HttpSessions {
 public:
  struct Session {
    std::string id;
    std::unique_ptr<McpServer> server;
  };
  using Lease = std::shared_ptr<Session>;

  HttpSessions(Context context, TaskPool& pool, std::size_t maxSessions, std::chrono::minutes idleLimit)
      : context_(context), pool_(pool), maxSessions_(maxSessions), idleLimit_(idleLimit) {}

  // A new session, not listed until admit() (once its initialize has been
  // answered); none when no place can be had.
  Lease open();
  void admit(const Lease& session);
  // A session never listed (the stateless revision's one server).
  Lease unlisted();
  // A listed session, or none.
  Lease find(std::string_view id);
  // Takes a session off the list; false when none has that id.
  bool close(std::string_view id);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Lease session;
    Clock::time_point used;
  };
  // Unlisted, to be let go outside the lock.
  Lease makePlace();  // with mutex_ held

  // Servers answer through exchanges only; this takes nothing.
  class NoOutput final : public LineSink {
   public:
    void write(std::string_view) override {}
  };

  Context context_;
  TaskPool& pool_;
  const std::size_t maxSessions_;
  const std::chrono::minutes idleLimit_;
  NoOutput noOutput_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> sessions_;
};

}  // namespace deskhand::mcp
