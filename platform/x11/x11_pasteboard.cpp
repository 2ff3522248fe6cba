#include "platform/x11/x11_pasteboard.h"

#include <chrono>
#include <cstring>

namespace deskhand::x11 {

namespace {

// A program that owns the selection but does not answer is given this long.
constexpr auto kReadTimeout = std::chrono::milliseconds(1000);

std::string latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      // A character Latin-1 lacks: one '?' for its whole sequence.
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace

X11Pasteboard::X11Pasteboard(const char* display) : x_(display != nullptr ? Connection::open(display) : nullptr) {
  if (!x_) return;
  xcb_connection_t* c = x_->get();
  window_ = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_->root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  auto atoms = x_->atoms({"CLIPBOARD", "TARGETS", "UTF8_STRING", "TEXT", "INCR", "DESKHAND_SELECTION", "DESKHAND_STOP"});
  clipboard_ = atoms[0];
  targets_ = atoms[1];
  utf8_ = atoms[2];
  text_ = atoms[3];
  incr_ = atoms[4];
  property_ = atoms[5];
  stop_ = atoms[6];
  xcb_flush(c);
  thread_ = std::thread([this] { serve(); });
}

X11Pasteboard::~X11Pasteboard() {
  if (!x_) return;
  // The serving thread waits for events: one addressed to itself ends it.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window_;
  message.type = stop_;
  xcb_send_event(x_->get(), 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(x_->get());
  thread_.join();
  xcb_destroy_window(x_->get(), window_);
  xcb_flush(x_->get());
}

void X11Pasteboard::serve() {
  xcb_connection_t* c = x_->get();
  for (;;) {
    Reply<xcb_generic_event_t> event(xcb_wait_for_event(c));
    if (!event) return;  // the connection broke
    switch (event->response_type & 0x7f) {
      case XCB_SELECTION_REQUEST:
        answer(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
        break;
      case XCB_SELECTION_CLEAR: {
        std::lock_guard lock(mutex_);
        owned_.reset();
        break;
      }
      case XCB_SELECTION_NOTIFY:
        received(*reinterpret_cast<xcb_selection_notify_event_t*>(event.get()));
        break;
      case XCB_PROPERTY_NOTIFY:
        propertyChanged(*reinterpret_cast<xcb_property_notify_event_t*>(event.get()));
        break;
      case XCB_CLIENT_MESSAGE:
        if (reinterpret_cast<xcb_client_message_event_t*>(event.get())->type == stop_) return;
        break;
      default:
        break;
    }
  }
}

void X11Pasteboard::answer(const xcb_selection_request_event_t& request) {
  xcb_connection_t* c = x_->get();
  // Old clients name no property: the target stands for it.
  xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    text = owned_;
  }
  bool ok = false;
  if (text && request.selection == clipboard_) {
    if (request.target == targets_) {
      const xcb_atom_t offered[] = {targets_, utf8_, text_, XCB_ATOM_STRING};
      ok = x_->check(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                                                 32, 4, offered));
    } else if (request.target == utf8_ || request.target == text_ || request.target == XCB_ATOM_STRING) {
      std::string bytes = request.target == XCB_ATOM_STRING ? latin1(*text) : *text;
      // Larger than one request can carry: refused rather than cut short.
      const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
      if (bytes.size() <= limit) {
        xcb_atom_t type = request.target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : utf8_;
        ok = x_->check(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                                   static_cast<std::uint32_t>(bytes.size()), bytes.data()));
      }
    }
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = ok ? property : XCB_NONE;
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
}

void X11Pasteboard::received(const xcb_selection_notify_event_t& notify) {
  std::unique_lock lock(mutex_);
  if (!reading_ || readDone_) return;
  if (notify.property == XCB_NONE) {
    readDone_ = true;
    changed_.notify_all();
    return;
  }
  lock.unlock();
  auto value = awaitProperty(*x_, xcb_get_property(x_->get(), 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                   0x7fffffff / 4));
  lock.lock();
  if (value && value->type == incr_) {
    // Deleting the property asks the owner for the first piece.
    incremental_ = true;
    readResult_ = std::string();
    return;
  }
  if (value) readResult_ = value->type == XCB_ATOM_STRING ? utf8FromLatin1(value->bytes) : value->bytes;
  readDone_ = true;
  changed_.notify_all();
}

void X11Pasteboard::propertyChanged(const xcb_property_notify_event_t& notify) {
  if (notify.window != window_ || notify.atom != property_ || notify.state != XCB_PROPERTY_NEW_VALUE) return;
  {
    std::lock_guard lock(mutex_);
    if (!reading_ || readDone_ || !incremental_) return;
  }
  auto piece = awaitProperty(*x_, xcb_get_property(x_->get(), 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                   0x7fffffff / 4));
  std::lock_guard lock(mutex_);
  if (!piece || piece->bytes.empty()) {  // an empty piece ends the transfer
    readDone_ = true;
    changed_.notify_all();
    return;
  }
  readResult_->append(piece->type == XCB_ATOM_STRING ? utf8FromLatin1(piece->bytes) : piece->bytes);
}

std::optional<std::string> X11Pasteboard::convert(xcb_atom_t target) {
  {
    std::lock_guard lock(mutex_);
    reading_ = true;
    readDone_ = false;
    incremental_ = false;
    readResult_.reset();
  }
  xcb_delete_property(x_->get(), window_, property_);
  xcb_convert_selection(x_->get(), window_, clipboard_, target, property_, XCB_CURRENT_TIME);
  xcb_flush(x_->get());
  std::unique_lock lock(mutex_);
  bool done = changed_.wait_for(lock, kReadTimeout, [&] { return readDone_; });
  reading_ = false;
  if (!done) return std::nullopt;
  return readResult_;
}

std::optional<std::string> X11Pasteboard::stringForType(std::string_view type) {
  if (!x_ || type != platform::kPasteboardTypeString) return std::nullopt;
  std::lock_guard read(readMutex_);
  auto owner = await(x_->get(), xcb_get_selection_owner(x_->get(), clipboard_), xcb_get_selection_owner_reply);
  if (!owner || owner->owner == XCB_NONE) return std::nullopt;
  if (owner->owner == window_) {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  if (auto text = convert(utf8_)) return text;
  return convert(XCB_ATOM_STRING);
}

void X11Pasteboard::clearContents() {
  if (!x_) return;
  std::lock_guard lock(mutex_);
  if (!owned_) return;
  owned_.reset();
  xcb_set_selection_owner(x_->get(), XCB_NONE, clipboard_, XCB_CURRENT_TIME);
  xcb_flush(x_->get());
}

bool X11Pasteboard::setString(const std::string& text, std::string_view type) {
  if (!x_ || type != platform::kPasteboardTypeString) return false;
  {
    std::lock_guard lock(mutex_);
    owned_ = text;
  }
  xcb_set_selection_owner(x_->get(), window_, clipboard_, XCB_CURRENT_TIME);
  auto owner = await(x_->get(), xcb_get_selection_owner(x_->get(), clipboard_), xcb_get_selection_owner_reply);
  if (owner && owner->owner == window_) return true;
  std::lock_guard lock(mutex_);
  owned_.reset();
  return false;
}

}  // namespace deskhand::x11
