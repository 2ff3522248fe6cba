#pragma once
// A process of the helper's own that holds the connections actions were
// sent on for as long as closing them could hang their application.
//
// An action kept on its connection (atspi_action_lines.h) may have started a
// modal dialog whose loop runs inside the bridge's dispatch of that
// connection. If the connection closes then, the bridge's next dispatch waits
// on itself and the application never answers again. The helper closes its
// connections whenever it ends (its host closes its input, or kills it), so
// each kept connection is shared with this keeper as soon as it is kept, and
// the keeper lets it go only when the helper did, or, once the helper has
// ended, when the action has been answered and no window of the application
// is modal; or at once when the application closes it or ends.
//
// The keeper never writes on a connection it holds, and reads it only once
// the helper has ended (then only to let what the application sends go by).
// It ends as soon as it holds nothing and the helper has ended.
#include <cstdint>
#include <mutex>
#include <string>

#include <sys/types.h>

#include "platform/types.h"

namespace deskhand::atspi {

// What the helper tells its keeper, one datagram each; a Hold carries the
// connection's descriptor.
struct KeeperMessage {
  // Let: the helper has let it go. Orphan: the helper no longer has it, but
  // did not let it go (its application's record was dropped): the keeper
  // lets it go by the rule it uses once the helper has ended.
  enum Kind : std::uint32_t { Hold = 1, Answered = 2, Let = 3, Orphan = 4 };
  std::uint32_t kind = 0;
  std::int32_t pid = 0;  // Hold: the application's process
  std::uint64_t id = 0;
  std::uint32_t answered = 0;  // Hold: its action has been answered
};

// The first argument that makes the helper's program the keeper.
constexpr const char* kKeeperArgument = "--keep-action-lines";

// The helper's side: starts the keeper the first time a connection is held.
class LineKeeper {
 public:
  // busAddress: the accessibility bus, where the keeper asks whether a
  // window is modal.
  explicit LineKeeper(std::string busAddress) : busAddress_(std::move(busAddress)) {}
  ~LineKeeper();
  LineKeeper(const LineKeeper&) = delete;
  LineKeeper& operator=(const LineKeeper&) = delete;

  // Shares the connection `fd` of an action sent to `pid`: the id to tell
  // of it by, 0 when no keeper can be had (then the connection is the
  // helper's alone, as it would be without one).
  std::uint64_t hold(int fd, platform::Pid pid, bool answered);
  void answered(std::uint64_t id);
  void let(std::uint64_t id);
  void orphan(std::uint64_t id);

 private:
  bool start();  // under mutex_
  bool send(const KeeperMessage& message, int fd);  // under mutex_
  void tell(KeeperMessage::Kind kind, std::uint64_t id);

  std::string busAddress_;
  std::mutex mutex_;
  int control_ = -1;
  pid_t keeper_ = -1;
  std::uint64_t ids_ = 0;
};

// The keeper's own program: serves the helper on `control` and returns its
// exit status once it holds nothing and the helper has ended.
int keepActionLines(int control, const std::string& busAddress);

}  // namespace deskhand::atspi
