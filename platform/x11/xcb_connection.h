#pragma once
// One XCB connection and the small things every X11 concern needs from it: the
// root window, interned atoms, replies owned by RAII, requests checked for errors.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace deskhand::x11 {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Every XCB reply and error is malloc'ed and freed by the caller.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for a reply; an X error (a window that vanished meanwhile, say) gives
// an empty reply and is discarded rather than left on the event queue.
template <typename T, typename Cookie>
Reply<T> await(xcb_connection_t* c, Cookie cookie,
               T* (*replyFn)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(replyFn(c, cookie, &error));
  std::free(error);
  return reply;
}

class Connection {
 public:
  // Null when no display can be reached.
  static std::unique_ptr<Connection> open(const char* display = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  const xcb_screen_t& screen() const { return *screen_; }
  // The screen's number on its display (the n of ICCCM's WM_Sn).
  int screenNumber() const { return screenNumber_; }
  // Usable: false once the server has gone away.
  bool alive() const { return xcb_connection_has_error(c_) == 0; }

  // Interned once and cached; 0 (None) when the server refuses.
  xcb_atom_t atom(std::string_view name);
  // Several at once, in one round trip for those not yet cached.
  std::vector<xcb_atom_t> atoms(const std::vector<std::string_view>& names);

  // Whether the server has that extension.
  bool hasExtension(xcb_extension_t* extension);

  // A void request sent checked: true when the server accepted it.
  bool check(xcb_void_cookie_t cookie);

 private:
  Connection(xcb_connection_t* c, const xcb_screen_t* screen, int screenNumber)
      : c_(c), screen_(screen), screenNumber_(screenNumber) {}
  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
  int screenNumber_;
  std::mutex atomsMutex_;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

// A window property as raw bytes with its type and format; absent when unset.
struct Property {
  xcb_atom_t type = 0;
  std::uint8_t format = 0;
  std::string bytes;

  std::vector<std::uint32_t> cardinals() const;
};

// Latin-1 bytes (the STRING type) as UTF-8.
std::string utf8FromLatin1(std::string_view bytes);

xcb_get_property_cookie_t requestProperty(const Connection& x, xcb_window_t window, xcb_atom_t property,
                                          std::uint32_t maxLongs = 1 << 16);
std::optional<Property> awaitProperty(const Connection& x, xcb_get_property_cookie_t cookie);

}  // namespace deskhand::x11
