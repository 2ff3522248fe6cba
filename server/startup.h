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

// A front end with a transport of its own (MCP over HTTP): given the
// process-wide state, it serves on a thread of its own until it returns,
// and the process ends with its status.
using Service = std::function<int(Context, TaskPool&)>;

// The helper's life for such a front end: the same state as runHelper's,
// the main thread given to the main queue; standard input is not read.
int runHelperServing(platform::Platform& platform, Service service);

// Sends standard error to the null device, keeps a closed pipe from killing
// the process and sets the allocator's process-wide rules. Called first thing
// by the executables, so that nothing, ours or a library's, ever reaches the
// host's standard error.
void quietProcess();

}  // namespace deskhand
