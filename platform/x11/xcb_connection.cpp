#include "platform/x11/xcb_connection.h"

#include <cstring>

namespace deskhand::x11 {

std::unique_ptr<Connection> Connection::open(const char* display) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display, &screenNumber);
  if (c == nullptr) return nullptr;
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(c, it.data, screenNumber));
}

Connection::~Connection() { xcb_disconnect(c_); }

xcb_atom_t Connection::atom(std::string_view name) { return atoms({name}).front(); }

// Results keep the order of names, which callers index by position. A name listed twice is
// harmless: both requests give the same atom and the second emplace changes nothing.
std::vector<xcb_atom_t> Connection::atoms(const std::vector<std::string_view>& names) {
  std::vector<xcb_atom_t> out(names.size(), XCB_ATOM_NONE);
  std::vector<std::pair<std::size_t, xcb_intern_atom_cookie_t>> pending;
  {
    std::lock_guard lock(atomsMutex_);
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto it = atoms_.find(std::string(names[i]));
      if (it != atoms_.end()) {
        out[i] = it->second;
      } else {
        pending.emplace_back(i, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data()));
      }
    }
  }
  for (auto& [i, cookie] : pending) {
    if (auto reply = await(c_, cookie, xcb_intern_atom_reply)) {
      out[i] = reply->atom;
      // Locked only to store, so other threads can use the cache while this one waits for replies.
      std::lock_guard lock(atomsMutex_);
      atoms_.emplace(std::string(names[i]), reply->atom);
    }
  }
  return out;
}

bool Connection::hasExtension(xcb_extension_t* extension) {
  // The data belongs to XCB's own cache and must not be freed.
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c_, extension);
  return data != nullptr && data->present != 0;
}

// Waits for the server's verdict, so the cookie has to come from a _checked request.
bool Connection::check(xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(c_, cookie);
  bool ok = error == nullptr;
  std::free(error);
  return ok;
}

std::string utf8FromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two bytes are enough up to FF: E9 becomes C0 | 3 = C3, then 80 | 29 = A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::vector<std::uint32_t> Property::cardinals() const {
  std::vector<std::uint32_t> out;
  // Other formats do not hold 32-bit items and give an empty list.
  if (format != 32) return out;
  out.resize(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// Only sends the request; awaitProperty collects it. The limit counts units of four bytes, so 1 <<
// 16 reads at most 256 KiB.
xcb_get_property_cookie_t requestProperty(const Connection& x, xcb_window_t window, xcb_atom_t property,
                                          std::uint32_t maxLongs) {
  return xcb_get_property(x.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxLongs);
}

std::optional<Property> awaitProperty(const Connection& x, xcb_get_property_cookie_t cookie) {
  auto reply = await(x.get(), cookie, xcb_get_property_reply);
  // Type None means the property is not set. One that is set but empty still gives a Property with
  // no bytes, which the pasteboard takes as the end of an incremental transfer.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  Property p;
  p.type = reply->type;
  p.format = reply->format;
  auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  int length = xcb_get_property_value_length(reply.get());
  if (data != nullptr && length > 0) p.bytes.assign(data, static_cast<std::size_t>(length));
  return p;
}

}  // namespace deskhand::x11
