#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"
#include "vocabulary/pending_wait.h"

namespace deskhand {

// The method `waitFor`: until a window appears or goes, an element appears,
// goes or reaches a state, or a window's tree stops changing. It looks again
// when the desktop says something changed (the application's accessibility
// events, the window list's changes), never on a clock, except where the
// desktop says nothing: then every 250 ms.
nlohmann::json waitFor(Context& context, const nlohmann::json& params);

// The same wait, to be driven without a thread of its own. Its parameters
// are checked here (a HelperError names what is wrong); the desktop is
// first asked in its first look.
std::unique_ptr<PendingWait> beginWaitFor(const Context& context, const nlohmann::json& params);

}  // namespace deskhand
