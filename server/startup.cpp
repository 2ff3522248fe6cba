#include "server/startup.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "server/freed_memory.h"
#include "server/output.h"
#include "server/reader.h"
#include "server/server.h"
#include "server/task_pool.h"
#include "vocabulary/context.h"
#include "vocabulary/main_queue.h"
#include "vocabulary/process_state.h"

namespace deskhand {

void quietProcess() {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    if (null != STDERR_FILENO) ::close(null);
  }
  std::signal(SIGPIPE, SIG_IGN);
  shareOneHeap();
}

std::unique_ptr<LineServer> lineProtocol(Context context, LineSink& sink, TaskPool& pool) {
  return std::make_unique<Server>(context, sink, pool);
}

namespace {

struct Helper {
  ProcessState& state;
  MainQueue& mainQueue;
  TaskPool& pool;
  platform::MainLoop* platformLoop;
};

// The state exists whole before anything is served; none of it is ever
// replaced.
Helper startHelper(platform::Platform& platform) {
  static ProcessState state(platform);
  platform.system().setActivationPolicy(state.application, platform::kActivationPolicyProhibited);
  static MainQueue mainQueue;
  static TaskPool pool(2, 1024);
  // Where the platform's frameworks need their own main loop, work for the
  // main thread goes there and that loop gets the main thread.
  platform::MainLoop* platformLoop = platform.system().mainLoop();
  if (platformLoop != nullptr)
    mainQueue.forwardTo([platformLoop](std::function<void()> work) { platformLoop->submit(std::move(work)); });
  return Helper{state, mainQueue, pool, platformLoop};
}

int giveMainThread(const Helper& helper) {
  if (helper.platformLoop != nullptr)
    helper.platformLoop->run();
  else
    helper.mainQueue.run();
  return 0;
}

}  // namespace

int runHelperServing(platform::Platform& platform, Service service) {
  Helper helper = startHelper(platform);
  std::thread server([service = std::move(service), context = Context{helper.state, platform, helper.mainQueue},
                      &pool = helper.pool] { ::_exit(service(context, pool)); });
  server.detach();
  return giveMainThread(helper);
}

int runHelper(platform::Platform& platform, const FrontEnd& frontEnd) {
  Helper helper = startHelper(platform);
  static FdSink sink(STDOUT_FILENO);
  static std::unique_ptr<LineServer> server =
      frontEnd(Context{helper.state, platform, helper.mainQueue}, sink, helper.pool);

  std::thread reader([] {
    readLines(STDIN_FILENO, [](std::string_view line) { server->serveLine(line); });
    // End of input: abandon what is in flight, but never in the middle of a
    // line. A long line is written only once the pipe can take all of it, so
    // waiting for its piece lock is short; the bound is for a line larger
    // than any pipe, written to a host that no longer reads.
    (void)sink.pieceLock().try_lock_for(std::chrono::seconds(1));
    ::_exit(0);
  });
  reader.detach();
  return giveMainThread(helper);
}

}  // namespace deskhand
