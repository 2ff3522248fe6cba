#include "platform/atspi/atspi_act.h"

namespace deskhand::atspi {

namespace {
constexpr int kModal = 16;  // AT-SPI's MODAL state
}  // namespace

bool modalShowing(Application& app) {
  CallError error;
  auto tops = topLevels(app, &error);
  if (error) return true;
  std::vector<std::string> paths;
  for (const auto& top : tops)
    if (top.name == app.busName()) paths.push_back(top.path);
  NodeFields basics{true, false, false, false, false, false};
  for (const Node& node : readNodes(app, paths, basics)) {
    if (node.status == Node::Status::Gone) continue;
    if (node.status != Node::Status::Read) return true;
    if (node.has(kModal) && (node.has(state::kShowing) || node.has(state::kVisible))) return true;
  }
  return false;
}

Outcome act(Application& app, const std::string& path, int index) {
  auto append = [index](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); };
  ActionLines& lines = app.actionLines();
  // An application reached through the bus alone: there is no other way.
  if (!lines.available()) return invoke(app, path, "org.a11y.atspi.Action", "DoAction", append, "b");
  // The connections of earlier actions go once none of their handlers can
  // still be running.
  if (const std::uint64_t answered = lines.someAnswered(); answered != 0 && !modalShowing(app))
    lines.releaseAnswered(answered);
  if (lines.keptCount() >= ActionLines::kMostKept) return Outcome::StillActing;
  auto line = lines.open();
  if (!line) return Outcome::NotSent;
  const ActionLines::Answer answer = line->call(path, "org.a11y.atspi.Action", "DoAction", append, app.timeout());
  lines.keep(std::move(line));
  if (!answer.answered) return Outcome::TimedOut;
  switch (answer.error.kind) {
    case CallError::Kind::None: return answer.refused ? Outcome::Refused : Outcome::Done;
    case CallError::Kind::Gone: return Outcome::Gone;
    case CallError::Kind::Unsupported: return Outcome::Unsupported;
    case CallError::Kind::Unreachable: return Outcome::Unreachable;
    case CallError::Kind::TimedOut: return Outcome::TimedOut;
    case CallError::Kind::Other: return Outcome::Refused;
  }
  return Outcome::Refused;
}

}  // namespace deskhand::atspi
