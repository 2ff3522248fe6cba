#pragma once
// The extensions' views of a window's tree: a snapshot with states, and a
// search. Their elements carry stable refs (see vocabulary/stable_refs.h),
// so either view's refs serve the other and the actions.
#include <vector>

#include <nlohmann/json.hpp>

#include "axtree/element_query.h"
#include "axtree/tree_walk.h"
#include "vocabulary/context.h"

namespace deskhand {

// The method `snapshot`: as axTree, with each node's states, names for
// fields their label names by layout, and stable refs.
nlohmann::json snapshot(Context& context, const nlohmann::json& params);

// The method `find`: the elements of a window that match a query, searched
// beyond a snapshot's budget, each with the names of its ancestors.
nlohmann::json find(Context& context, const nlohmann::json& params);

// A window's tree with states, frames, layout names and stable refs; throws
// as axTree does when it cannot be read.
WalkResult readWindowView(Context& context, platform::WindowNumber window, const WalkOptions& options);

// A walk made ready for any number of queries: frames, names by layout and
// every secure field's fill read. `matchesInRead` then asks nothing more
// of the application, so one reading serves many queries.
void readForQueries(Context& context, WalkResult& walk);
std::vector<nlohmann::json> matchesInRead(Context& context, const WalkResult& walk, platform::WindowNumber window,
                                          const ElementQuery& query, std::size_t limit, bool* more);

// The nodes of a walk (read with states) that match, at most `limit`, each
// with its "path"; their frames and secure fills are read. `more` tells
// whether more matched.
std::vector<nlohmann::json> matchesIn(Context& context, WalkResult& walk, platform::WindowNumber window,
                                      const ElementQuery& query, std::size_t limit, bool* more);

}  // namespace deskhand
