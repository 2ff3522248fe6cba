#include "platform/x11/x11_pasteboard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace deskhand::x11 {

namespace {

// Texts larger than one property change can carry go in pieces of this size.
constexpr std::size_t kPiece = 256 * 1024;
// Hand-overs in pieces at once, and how long one may pause before it is
// dropped: a requestor that stopped asking for pieces holds nothing for long.
constexpr std::size_t kMostTransfers = 16;
constexpr auto kTransferPause = std::chrono::seconds(5);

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
  largest_ = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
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
        // The clear may be of an ownership given up before a write that
        // owns the clipboard again (a write clears it first): that write's
        // text stays, or it would be owned here and refused to every program
        // that asks for it. A write sends its ownership with the count
        // raised, so an owner asked for after a count is as new as that write.
        std::uint64_t writes = 0;
        {
          std::lock_guard lock(mutex_);
          writes = writes_;
        }
        auto owner = await(c, xcb_get_selection_owner(c, clipboard_), xcb_get_selection_owner_reply);
        std::lock_guard lock(mutex_);
        if (writes_ == writes && !(owner && owner->owner == window_)) owned_.reset();
        break;
      }
      case XCB_SELECTION_NOTIFY:
        received(*reinterpret_cast<xcb_selection_notify_event_t*>(event.get()));
        break;
      case XCB_PROPERTY_NOTIFY:
        propertyChanged(*reinterpret_cast<xcb_property_notify_event_t*>(event.get()));
        break;
      case XCB_DESTROY_NOTIFY:
        forget(reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window);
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
  std::shared_ptr<const std::string> text;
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
      auto bytes = request.target == XCB_ATOM_STRING ? std::make_shared<const std::string>(latin1(*text)) : text;
      xcb_atom_t type = request.target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : utf8_;
      if (bytes->size() <= largest_) {
        ok = x_->check(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                                   static_cast<std::uint32_t>(bytes->size()), bytes->data()));
      } else {
        // Larger than one request carries: in pieces, each asked for by the
        // requestor deleting the last (its property changes come to us).
        const auto now = Clock::now();
        std::erase_if(transfers_, [&](const Transfer& t) { return now - t.heard > kTransferPause; });
        forget(request.requestor);
        while (transfers_.size() >= kMostTransfers) transfers_.pop_front();
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes->size(), UINT32_MAX));
        ok = x_->check(
            xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1, &size));
        if (ok) transfers_.push_back(Transfer{request.requestor, property, type, std::move(bytes), 0, false, now});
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

void X11Pasteboard::sendPiece(Transfer& transfer) {
  const std::size_t n = std::min(kPiece, transfer.bytes->size() - transfer.sent);
  // A requestor that went away makes this fail; its error event is ignored.
  xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                      static_cast<std::uint32_t>(n), transfer.bytes->data() + transfer.sent);
  xcb_flush(x_->get());
  transfer.sent += n;
  transfer.finished = n == 0;  // the empty piece ends it
  transfer.heard = Clock::now();
}

void X11Pasteboard::forget(xcb_window_t requestor) {
  auto before = transfers_.size();
  std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor; });
  if (transfers_.size() == before) return;
  const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(x_->get(), requestor, XCB_CW_EVENT_MASK, &none);
  xcb_flush(x_->get());
}

void X11Pasteboard::startRead(Read& read, xcb_atom_t target) {
  xcb_connection_t* c = x_->get();
  if (read.window == 0) {
    read.window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, read.window, x_->root(), -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    read.started = Clock::now();
  }
  read.target = target;
  read.heard = Clock::now();
  xcb_convert_selection(c, read.window, clipboard_, target, property_, XCB_CURRENT_TIME);
  xcb_flush(c);
}

void X11Pasteboard::finish(Read& read, std::string failure) {
  if (read.done) return;
  read.done = true;
  read.failure = std::move(failure);
  if (read.failure.empty() && read.target != 0)
    read.text = read.target == XCB_ATOM_STRING ? utf8FromLatin1(read.bytes) : std::move(read.bytes);
  std::string().swap(read.bytes);
  xcb_destroy_window(x_->get(), read.window);
  xcb_flush(x_->get());
  if (read_.get() == &read) read_.reset();
  changed_.notify_all();
}

void X11Pasteboard::received(const xcb_selection_notify_event_t& notify) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<Read> read = read_;
  if (!read || read->done || notify.requestor != read->window) return;
  if (notify.property == XCB_NONE) {
    // No UTF-8: Latin-1, and without either no text.
    if (read->target == utf8_) {
      startRead(*read, XCB_ATOM_STRING);
    } else {
      read->target = 0;
      finish(*read, {});
    }
    return;
  }
  const xcb_window_t window = read->window;
  lock.unlock();
  auto value = awaitProperty(*x_, xcb_get_property(x_->get(), 1, window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                   0x7fffffff / 4));
  lock.lock();
  if (read->done) return;
  read->heard = Clock::now();
  if (!value) {
    finish(*read, "the clipboard's owner said it gave its text, but none was there");
  } else if (value->type == incr_) {
    // Deleting the property (as reading it did) asks for the first piece.
    read->incremental = true;
  } else {
    read->bytes = std::move(value->bytes);
    finish(*read, {});
  }
}

void X11Pasteboard::propertyChanged(const xcb_property_notify_event_t& notify) {
  if (notify.state == XCB_PROPERTY_DELETE) {
    // A requestor took a piece: the next one.
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != notify.window || it->property != notify.atom) continue;
      if (it->finished) {
        forget(notify.window);
      } else {
        sendPiece(*it);
      }
      return;
    }
    return;
  }
  if (notify.atom != property_) return;
  std::unique_lock lock(mutex_);
  std::shared_ptr<Read> read = read_;
  if (!read || read->done || !read->incremental || notify.window != read->window) return;
  lock.unlock();
  auto piece = awaitProperty(*x_, xcb_get_property(x_->get(), 1, notify.window, property_, XCB_GET_PROPERTY_TYPE_ANY,
                                                   0, 0x7fffffff / 4));
  lock.lock();
  if (read->done || !piece) return;
  read->heard = Clock::now();
  if (piece->bytes.empty()) {  // an empty piece ends the transfer
    finish(*read, {});
  } else if (read->bytes.size() + piece->bytes.size() > platform::kPasteboardMaxText) {
    finish(*read, "the clipboard's text is larger than 64 MiB, the most a read takes");
  } else {
    read->bytes += piece->bytes;
  }
}

platform::PasteboardString X11Pasteboard::stringForType(std::string_view type) {
  if (!x_ || type != platform::kPasteboardTypeString) return {};
  std::unique_lock lock(mutex_);
  // Reads that come while one runs share its answer: none waits behind
  // another's slow owner for longer than the one bound.
  std::shared_ptr<Read> read = read_;
  if (!read) {
    lock.unlock();
    auto owner = await(x_->get(), xcb_get_selection_owner(x_->get(), clipboard_), xcb_get_selection_owner_reply);
    if (!owner || owner->owner == XCB_NONE) return {};
    lock.lock();
    if (owner->owner == window_) return owned_ ? platform::PasteboardString{*owned_, {}} : platform::PasteboardString{};
    read = read_;
    if (!read) {
      read_ = read = std::make_shared<Read>();
      startRead(*read, utf8_);
    }
  }
  while (!read->done) {
    const auto limit =
        std::min(read->started + platform::kPasteboardReadWait, read->heard + platform::kPasteboardAnswerWait);
    if (Clock::now() < limit) {
      changed_.wait_until(lock, limit);
      continue;
    }
    const std::string got = std::to_string(read->bytes.size());
    finish(*read, !read->incremental ? "the clipboard's owner did not answer within 1 s"
                  : Clock::now() >= read->started + platform::kPasteboardReadWait
                      ? "the clipboard's owner did not hand over its text within 5 s (" + got + " bytes came)"
                      : "the clipboard's owner stopped after " + got + " bytes of its text");
  }
  if (!read->failure.empty()) return {std::nullopt, read->failure};
  return {read->text, {}};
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
  auto owned = std::make_shared<const std::string>(text);  // copied outside the lock
  {
    std::lock_guard lock(mutex_);
    owned_ = std::move(owned);
    ++writes_;
    xcb_set_selection_owner(x_->get(), window_, clipboard_, XCB_CURRENT_TIME);
  }
  auto owner = await(x_->get(), xcb_get_selection_owner(x_->get(), clipboard_), xcb_get_selection_owner_reply);
  if (owner && owner->owner == window_) return true;
  std::lock_guard lock(mutex_);
  owned_.reset();
  return false;
}

}  // namespace deskhand::x11
