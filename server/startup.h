#pragma once
#include "platform/platform.h"

namespace deskhand {

// The helper's life: builds the process-wide state, starts the reader on
// standard input and gives the main thread to the main queue. Ends the process
// with status 0 at end of input; does not return before.
int runHelper(platform::Platform& platform);

// Sends standard error to the null device and keeps a closed pipe from killing
// the process. Called first thing by the executables, so that nothing, ours or
// a library's, ever reaches the host's standard error.
void quietProcess();

}  // namespace deskhand
