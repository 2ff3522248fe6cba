#pragma once
// One connection to the Wayland compositor and the globals it announces:
// shared memory, the outputs with their names and the first seat are bound
// at once, any other global when first asked for. Every wait is bounded; a
// compositor that goes away makes the next use fail, and its owner connects
// afresh.
//
// Not thread-safe: each owner serialises its use of its own connection.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_output;
struct wl_seat;
struct wl_proxy;
struct wl_interface;

namespace deskhand::wayland {

class WaylandDisplay {
 public:
  struct Output {
    wl_output* proxy = nullptr;
    std::uint32_t global = 0;
    std::string name;  // from the output itself (version 4 on)
    std::int32_t x = 0, y = 0;                 // its place in the layout
    std::int32_t pixelWidth = 0, pixelHeight = 0;  // its current mode
    std::int32_t scale = 1;
  };
  // wl_seat's capabilities.
  static constexpr std::uint32_t kSeatPointer = 1, kSeatKeyboard = 2;

  // Connects to the compositor WAYLAND_DISPLAY names; `connected()` says
  // whether that worked and its globals are known.
  WaylandDisplay();
  ~WaylandDisplay();
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;

  bool connected() const { return display_ != nullptr && !broken_; }
  wl_display* display() const { return display_; }
  wl_shm* shm() const { return shm_; }
  const std::deque<Output>& outputs() const { return outputs_; }
  // The first seat, and what it has as last told.
  wl_seat* seat() const { return seat_; }
  std::uint32_t seatCapabilities() const { return seatCapabilities_; }

  // The first global of that interface, bound at the highest version both
  // sides know (at most `maxVersion`) on the first call and the same proxy
  // after; null when the compositor announces none. The proxy lives as long
  // as this connection.
  template <class T>
  T* global(const wl_interface& interface, std::uint32_t maxVersion) {
    return reinterpret_cast<T*>(bindGlobal(interface, maxVersion));
  }
  bool announces(const char* interface) const;

  // Dispatches the compositor's events until `done` holds; false when the
  // deadline passes first, when `wake` (a descriptor, when given) becomes
  // readable, or when the connection fails (then it is unusable).
  bool dispatchUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                     int wake = -1);
  // Until the compositor has handled every request sent so far.
  bool roundTrip(std::chrono::steady_clock::time_point deadline);
  // Sends what is buffered; false when the connection has failed.
  bool flush();

  // The registry's and the seat's announcements (called from their listeners).
  void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void onGlobalRemove(std::uint32_t name);
  void onSeatCapabilities(std::uint32_t capabilities) { seatCapabilities_ = capabilities; }

 private:
  wl_proxy* bindGlobal(const wl_interface& interface, std::uint32_t maxVersion);

  struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
    wl_proxy* bound = nullptr;
  };

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t seatCapabilities_ = 0;
  std::vector<Global> globals_;
  std::deque<Output> outputs_;  // never moved: each output's listener holds its element
  bool broken_ = false;
};

}  // namespace deskhand::wayland
