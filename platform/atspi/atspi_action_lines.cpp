#include "platform/atspi/atspi_action_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace deskhand::atspi {

ActionLines::Line::Line(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

ActionLines::Line::~Line() {
  {
    // The slot first: a call still open is forgotten here, never answered
    // locally (nothing reaches the application by it).
    std::lock_guard lock(connection_->mutex());
    slot_.reset();
  }
  // Dropped without being let go (its application's record went): the
  // keeper goes on holding it by the same rule.
  if (keeper_) letGo_ ? keeper_->let(keeperId_) : keeper_->orphan(keeperId_);
}

int ActionLines::Line::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* state = static_cast<State*>(userdata);
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  const CallError outcome = error != nullptr && sd_bus_error_is_set(error) ? classify(error) : CallError{};
  // A time-out is this side's own: the application has not answered.
  if (outcome.kind == CallError::Kind::TimedOut) return 0;
  state->answer.answered = true;
  state->answer.error = outcome;
  if (!outcome) {
    int ok = 1;
    if (sd_bus_message_read(reply, "b", &ok) > 0 && ok == 0) state->answer.refused = true;
  }
  return 0;
}

ActionLines::Answer ActionLines::Line::call(const std::string& path, const char* interface, const char* member,
                                            const Batch::Appender& append, std::chrono::microseconds timeout) {
  std::lock_guard lock(connection_->mutex());
  sd_bus* bus = connection_->get();
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, nullptr, path.c_str(), interface, member) < 0)
    return {true, false, {CallError::Kind::Gone}};
  MessagePtr message(raw);
  if (append && append(raw) < 0) return {true, false, {CallError::Kind::Other}};
  sd_bus_slot* slot = nullptr;
  // No time-out of sd-bus's own: the answer is awaited for as long as the
  // line is kept.
  if (sd_bus_call_async(bus, &slot, raw, onReply, state_.get(), std::numeric_limits<std::uint64_t>::max()) < 0)
    return {true, false, {CallError::Kind::Gone}};
  slot_.reset(slot);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!state_->answer.answered) {
    int r = sd_bus_process(bus, nullptr);
    if (r > 0) continue;
    if (r < 0 || !connection_->usable()) return {true, false, {CallError::Kind::Gone}};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    if (sd_bus_wait(bus, static_cast<std::uint64_t>(left.count())) < 0) return {true, false, {CallError::Kind::Gone}};
  }
  return state_->answer;
}

bool ActionLines::Line::pump() {
  std::lock_guard lock(connection_->mutex());
  sd_bus* bus = connection_->get();
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return false;
    if (r == 0) break;
  }
  return connection_->usable();
}

std::unique_ptr<ActionLines::Line> ActionLines::open() {
  if (address_.empty() || keptCount() >= kMostKept) return nullptr;
  auto connection = Connection::open(address_, false);
  if (!connection) return nullptr;
  return std::unique_ptr<Line>(new Line(std::move(connection)));
}

void ActionLines::keep(std::unique_ptr<Line> line) {
  if (keeper_) {
    int fd = -1;
    {
      std::lock_guard lock(line->connection_->mutex());
      fd = sd_bus_get_fd(line->connection_->get());
    }
    line->toldAnswered_ = line->answered();
    line->keeperId_ = keeper_->hold(fd, pid_, line->toldAnswered_);
    if (line->keeperId_ != 0) line->keeper_ = keeper_;
  }
  std::lock_guard lock(mutex_);
  line->serial = ++serials_;
  kept_.push_back(std::move(line));
}

std::uint64_t ActionLines::someAnswered() {
  std::lock_guard lock(mutex_);
  // A broken line's application has let it go itself.
  std::erase_if(kept_, [](const std::unique_ptr<Line>& line) {
    if (line->pump()) return false;
    line->letGo_ = true;
    return true;
  });
  for (auto& line : kept_) {
    if (line->keeper_ && line->answered() && !line->toldAnswered_) {
      line->keeper_->answered(line->keeperId_);
      line->toldAnswered_ = true;
    }
  }
  const bool some = std::any_of(kept_.begin(), kept_.end(), [](const auto& line) { return line->answered(); });
  return some ? serials_ : 0;
}

void ActionLines::releaseAnswered(std::uint64_t upTo) {
  std::lock_guard lock(mutex_);
  std::erase_if(kept_, [upTo](const std::unique_ptr<Line>& line) {
    if (!line->answered() || line->serial > upTo) return false;
    line->letGo_ = true;
    return true;
  });
}

std::size_t ActionLines::keptCount() {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace deskhand::atspi
