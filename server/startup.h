#pragma once
#include <functional>
#include <memory>

#include "platform/platform.h"
#include "server/line_server.h"
#include "server/output.h"
#include "server/task_pool.h"
#include "vocabulary/context.h"

namespace deskhand {

// Makes the front end that serves the lines read.
using FrontEnd = std::function<std::unique_ptr<LineServer>(Context, LineSink&, TaskPool&)>;

// The line protocol.
std::unique_ptr<LineServer> lineProtocol(Context context, LineSink& sink, TaskPool& pool);

// The helper's life: builds the process-wide state, starts the reader on
// standard input and gives the main thread to the main queue. Ends the process
// with status 0 at end of input; does not return before.
int runHelper(platform::Platform& platform, const FrontEnd& frontEnd = lineProtocol);

// Sends standard error to the null device, keeps a closed pipe from killing
// the process and sets the allocator's process-wide rules. Called first thing
// by the executables, so that nothing, ours or a library's, ever reaches the
// host's standard error.
void quietProcess();

}  // namespace deskhand
