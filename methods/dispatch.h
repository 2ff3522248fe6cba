#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/workspace.h"
#include "vocabulary/context.h"
#include "vocabulary/pending_wait.h"

namespace deskhand {

// Runs the handler of a method and gives its result, or passes on its failure.
// An unknown method fails with "unsupported".
nlohmann::json handle(Context& context, const std::string& method, const nlohmann::json& params);

nlohmann::json hello(Context& context);

// What `open` does, telling what it launched: for a front end that then
// waits for the application's window. Throws as `open` fails.
platform::LaunchOutcome launch(Context& context, const nlohmann::json& params);

// Whether the method waits on the desktop, up to a minute: the front ends run
// it on the waits' lane, never on a worker that other requests need.
bool waitsOnDesktop(std::string_view method);

// A method that waits, to be driven without a thread of its own: what
// `handle` would do, its failures worded alike (a refused parameter fails
// its first look, so that whoever drives it answers it as any other).
std::unique_ptr<PendingWait> beginWait(const Context& context, const std::string& method,
                                       const nlohmann::json& params);

// The refusal of a wait beyond the lane's bound.
std::string tooManyWaits(std::size_t most);

}  // namespace deskhand
