// A program that owns the CLIPBOARD selection and misbehaves as some owners
// do, for the clipboard tests:
//   clipboard_owner silent        owns it and never answers
//   clipboard_owner stalls        starts a hand-over in pieces (INCR), sends
//                                 one piece and no more
// It prints "owned" once it owns the selection, and runs until killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r != nullptr ? r->atom : XCB_NONE;
  std::free(r);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "silent";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t clipboard = atom(c, "CLIPBOARD"), incr = atom(c, "INCR"), utf8 = atom(c, "UTF8_STRING");
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  xcb_flush(c);
  std::printf("owned\n");
  std::fflush(stdout);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST && mode == "stalls") {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
      const std::uint32_t size = 1 << 20;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1, &size);
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = request->property;
      xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
      xcb_flush(c);
      // Once the requestor deletes the INCR property: one piece, then silence.
      bool sent = false;
      while (!sent) {
        xcb_generic_event_t* next = xcb_wait_for_event(c);
        if (next == nullptr) return 0;
        auto* change = reinterpret_cast<xcb_property_notify_event_t*>(next);
        if ((next->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->window == request->requestor &&
            change->atom == request->property && change->state == XCB_PROPERTY_DELETE) {
          const std::string piece(1000, 'x');
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, utf8, 8,
                              static_cast<std::uint32_t>(piece.size()), piece.data());
          xcb_flush(c);
          sent = true;
        }
        std::free(next);
      }
    }
    std::free(event);
  }
  return 0;
}
