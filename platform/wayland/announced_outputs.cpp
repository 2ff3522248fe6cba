#include "platform/wayland/announced_outputs.h"

namespace deskhand::wayland {

namespace {
// Outputs change when a person plugs one in; a second is soon enough, and
// one request asks about them many times over.
constexpr auto kFreshFor = std::chrono::seconds(1);
constexpr auto kAnswerWait = std::chrono::seconds(1);
}  // namespace

std::vector<Output> AnnouncedOutputs::current() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!outputs_.empty() && now - readAt_ < kFreshFor) return outputs_;
  outputs_.clear();
  if (!display_ || !display_->connected()) display_ = std::make_unique<WaylandDisplay>();
  // What the outputs said since the last time (a new mode, a new output).
  else if (!display_->roundTrip(now + kAnswerWait)) return outputs_;
  for (const auto& o : display_->outputs()) {
    if (o.proxy == nullptr || o.pixelWidth <= 0 || o.pixelHeight <= 0) continue;
    Output out;
    out.id = o.global;
    out.name = o.name;
    out.scale = o.scale;
    out.frame = {static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.pixelWidth) / o.scale,
                 static_cast<double>(o.pixelHeight) / o.scale};
    outputs_.push_back(std::move(out));
  }
  readAt_ = now;
  return outputs_;
}

}  // namespace deskhand::wayland
