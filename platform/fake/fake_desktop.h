#pragma once
// An in-memory desktop that really works: windows, applications, accessibility
// trees, displays with deterministic pixels, a clipboard, idle time, grants and
// the lock state, all scriptable from a JSON fixture (docs/fixtures.md). It
// records every effect (posted events with all fields, pauses, activations,
// launches, opened addresses, prompts, attribute writes) and never really
// sleeps, except where a fixture asks for latency on purpose.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_events.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/fake/fake_screens.h"
#include "platform/fake/fake_system.h"
#include "platform/fake/fake_window_server.h"
#include "platform/fake/fake_workspace.h"
#include "platform/fake/fake_world.h"
#include "platform/platform.h"

namespace deskhand::fake {

class FakeDesktop final : public platform::Platform {
 public:
  FakeDesktop() = default;
  // Builds the desktop a fixture describes; throws std::runtime_error with a
  // message naming the fault when the fixture is malformed.
  explicit FakeDesktop(const nlohmann::json& fixture);

  // Every effect so far, oldest first; and a listener called with each new one.
  std::vector<nlohmann::json> effects() const { return world_.effects(); }
  std::vector<nlohmann::json> effectsOf(std::string_view kind) const { return world_.effectsOf(kind); }
  void clearEffects() { world_.clearEffects(); }
  void onEffect(std::function<void(const nlohmann::json&)> listener) { world_.onEffect(std::move(listener)); }
  // Benchmarks turn recording off so that long runs do not keep every effect.
  void recordEffects(bool on) { world_.recording = on; }
  // Off: effects go to the listener only and are not kept, so a long-running
  // simulator stays in bounded memory (effects() is then empty).
  void keepEffects(bool on) { world_.keeping = on; }

  // Accessibility reads so far (attribute reads and action lists), and how
  // many of them asked a secure text field for its value (which must never happen).
  std::uint64_t accessibilityCalls() const { return world_.accessibilityCalls.load(); }
  // Reads of the window list so far.
  std::uint64_t windowListCalls() const { return world_.windowListCalls.load(); }
  std::uint64_t secureValueReads() const { return world_.secureValueReads.load(); }
  // The most elements one readElements call has asked for.
  std::size_t largestReadBatch() const { return world_.largestReadBatch.load(); }

  // Scripting after construction. element() makes the node when it is new;
  // nodes are plain structs that tests may edit before requests run.
  FakeElement& element(const std::string& id) { return world_.element(id); }
  platform::Element handleOf(const std::string& id);
  void setTrusted(bool trusted);
  void setScreenCaptureAllowed(bool allowed);
  void setScreenLocked(std::optional<bool> locked) { world_.setScreenLocked(locked); }
  void setLatency(std::string_view what, int milliseconds) { world_.setLatency(what, milliseconds); }
  // The desktop becomes unreachable (or reachable again), as when the display
  // server ends while requests are in flight.
  void setUnavailable(std::optional<std::string> why);

  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::WindowServer& windowServer() override { return windowServer_; }
  platform::Workspace& workspace() override { return workspace_; }
  platform::Events& events() override { return events_; }
  platform::ScreenCapture& screenCapture() override { return capture_; }
  platform::Screens& displays() override { return screens_; }
  platform::Pasteboard& pasteboard() override { return pasteboard_; }
  platform::System& system() override { return system_; }

 private:
  FakeWorld world_;
  FakeAccessibility accessibility_{world_};
  FakeWindowServer windowServer_{world_};
  FakeWorkspace workspace_{world_};
  FakeEvents events_{world_};
  FakeScreenCapture capture_{world_};
  FakeScreens screens_{world_};
  FakePasteboard pasteboard_{world_};
  FakeSystem system_{world_};
};

}  // namespace deskhand::fake
