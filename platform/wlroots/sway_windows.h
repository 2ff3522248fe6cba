#pragma once
// A wlroots session's windows and outputs, read from sway's layout tree.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/freedesktop/top_levels.h"
#include "platform/screens.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/sway_tree.h"

namespace deskhand::wlroots {

// The tree, asked for at most once in a short while: one request asks about
// the same windows many times over.
class SwayTree {
 public:
  explicit SwayTree(SwayIpc& ipc) : ipc_(ipc) {}
  // Absent when the compositor does not answer.
  std::shared_ptr<const nlohmann::json> current();
  void invalidate();
  bool alive() { return ipc_.alive(); }

 private:
  SwayIpc& ipc_;
  std::mutex mutex_;
  std::shared_ptr<const nlohmann::json> tree_;
  std::chrono::steady_clock::time_point readAt_{};
};

class SwayWindows final : public freedesktop::TopLevels {
 public:
  SwayWindows(SwayIpc& ipc, SwayTree& tree) : ipc_(ipc), tree_(tree) {}
  bool alive() override { return tree_.alive(); }
  std::shared_ptr<const freedesktop::DesktopState> current() override;
  void invalidate() override { tree_.invalidate(); }
  void activate(std::uint32_t id) override;
  // sway has no minimized state (its scratchpad would change the layout).
  bool minimize(std::uint32_t) override { return false; }
  // A floating window moves; any window is sized as far as its layout lets it.
  bool moveResize(std::uint32_t id, std::optional<platform::Point> origin, std::optional<platform::Size> size) override;
  // sway's kill asks the window to close, as its close button would.
  bool close(std::uint32_t id) override;

 private:
  SwayIpc& ipc_;
  SwayTree& tree_;
  std::mutex mutex_;
  std::shared_ptr<const nlohmann::json> readFrom_;  // the tree `state_` was made of
  std::shared_ptr<const freedesktop::DesktopState> state_;
};

}  // namespace deskhand::wlroots
