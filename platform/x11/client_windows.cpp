#include "platform/x11/client_windows.h"

#include <xcb/res.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace deskhand::x11 {

namespace {

enum AtomIndex : std::size_t {
  kClientListStacking, kActiveWindow, kWmPid, kWmName, kUtf8String, kWmState, kWmWindowType, kFrameExtents,
  kGtkAppId, kStateHidden, kStateAbove, kTypeNormal, kTypeDialog, kTypeUtility, kTypeDock, kTypeDesktop,
  kTypeMenu, kTypeDropdown, kTypePopup, kTypeTooltip, kTypeNotification, kTypeCombo, kTypeSplash, kTypeToolbar,
  kAtomCount
};

std::vector<xcb_atom_t> wellKnownAtoms(Connection& x) {
  return x.atoms({"_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
                  "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_FRAME_EXTENTS", "_GTK_APPLICATION_ID",
                  "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE_NORMAL",
                  "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_DOCK",
                  "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                  "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                  "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_SPLASH",
                  "_NET_WM_WINDOW_TYPE_TOOLBAR"});
}

// Every request about one window, sent before any answer is awaited.
struct Pending {
  xcb_window_t id;
  bool managed;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t pid, netName, name, wmClass, state, type, extents, gtkAppId;
};

Pending request(Connection& x, const std::vector<xcb_atom_t>& a, xcb_window_t id, bool managed) {
  xcb_connection_t* c = x.get();
  return Pending{id,
                 managed,
                 xcb_get_window_attributes(c, id),
                 xcb_get_geometry(c, id),
                 xcb_translate_coordinates(c, id, x.root(), 0, 0),
                 requestProperty(x, id, a[kWmPid], 1),
                 requestProperty(x, id, a[kWmName], 4096),
                 requestProperty(x, id, XCB_ATOM_WM_NAME, 4096),
                 requestProperty(x, id, XCB_ATOM_WM_CLASS, 1024),
                 requestProperty(x, id, a[kWmState], 64),
                 requestProperty(x, id, a[kWmWindowType], 64),
                 requestProperty(x, id, a[kFrameExtents], 4),
                 requestProperty(x, id, a[kGtkAppId], 1024)};
}

ClientWindow::Kind kindOf(const std::vector<xcb_atom_t>& a, const std::vector<std::uint32_t>& types,
                          bool overrideRedirect) {
  // The first type the window names that is known wins, as the EWMH says.
  for (std::uint32_t t : types) {
    if (t == a[kTypeNormal]) return ClientWindow::Kind::Normal;
    if (t == a[kTypeDialog]) return ClientWindow::Kind::Dialog;
    if (t == a[kTypeUtility] || t == a[kTypeToolbar]) return ClientWindow::Kind::Utility;
    if (t == a[kTypeDock]) return ClientWindow::Kind::Dock;
    if (t == a[kTypeDesktop]) return ClientWindow::Kind::Desktop;
    if (t == a[kTypeMenu] || t == a[kTypeDropdown] || t == a[kTypePopup] || t == a[kTypeCombo])
      return ClientWindow::Kind::Menu;
    if (t == a[kTypeTooltip]) return ClientWindow::Kind::Tooltip;
    if (t == a[kTypeNotification]) return ClientWindow::Kind::Notification;
    if (t == a[kTypeSplash]) return ClientWindow::Kind::Other;
  }
  return overrideRedirect ? ClientWindow::Kind::Menu : ClientWindow::Kind::Normal;
}

// What one entry of an X-Resource client-id query is, as the query function
// declares it: a client (any of its resources) and the kinds of id wanted.
template <typename R, typename... Arguments>
std::tuple<Arguments...> argumentsOf(R (*)(Arguments...));
using ClientIdQuery = std::remove_cv_t<
    std::remove_pointer_t<std::tuple_element_t<2, decltype(argumentsOf(&xcb_res_query_client_ids))>>>;

platform::Pid pidFromServer(Connection& x, xcb_window_t id) {
  // Only the process id is asked for, so every value answered is one.
  const ClientIdQuery wanted{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto reply = await(x.get(), xcb_res_query_client_ids(x.get(), 1, &wanted), xcb_res_query_client_ids_reply);
  if (!reply) return 0;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it))
    if (xcb_res_client_id_value_value_length(it.data) >= 1)
      return static_cast<platform::Pid>(*xcb_res_client_id_value_value(it.data));
  return 0;
}

std::optional<ClientWindow> collect(Connection& x, const std::vector<xcb_atom_t>& a, Pending& p) {
  xcb_connection_t* c = x.get();
  auto attributes = await(c, p.attributes, xcb_get_window_attributes_reply);
  auto geometry = await(c, p.geometry, xcb_get_geometry_reply);
  auto origin = await(c, p.origin, xcb_translate_coordinates_reply);
  auto pid = awaitProperty(x, p.pid);
  auto netName = awaitProperty(x, p.netName);
  auto name = awaitProperty(x, p.name);
  auto wmClass = awaitProperty(x, p.wmClass);
  auto state = awaitProperty(x, p.state);
  auto type = awaitProperty(x, p.type);
  auto extents = awaitProperty(x, p.extents);
  auto gtkAppId = awaitProperty(x, p.gtkAppId);
  if (!attributes || !geometry || !origin) return std::nullopt;  // gone meanwhile

  ClientWindow w;
  w.id = p.id;
  w.managed = p.managed;
  w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  w.client = {static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
              static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
  w.frame = w.client;
  if (extents) {
    auto e = extents->cardinals();  // left, right, top, bottom
    if (e.size() == 4) {
      w.frame = {w.client.x - e[0], w.client.y - e[2], w.client.width + e[0] + e[1], w.client.height + e[2] + e[3]};
    }
  }
  if (pid) {
    auto v = pid->cardinals();
    if (!v.empty()) w.pid = static_cast<platform::Pid>(v[0]);
  }
  if (w.pid == 0) w.pid = pidFromServer(x, p.id);
  if (netName && netName->type == a[kUtf8String]) {
    w.title = netName->bytes;
  } else if (name) {
    w.title = propertyText(*name, a[kUtf8String]);
  }
  if (wmClass) {
    const std::string& b = wmClass->bytes;
    std::size_t nul = b.find('\0');
    w.instance = b.substr(0, nul);
    if (nul != std::string::npos) {
      std::string rest = b.substr(nul + 1);
      w.windowClass = rest.substr(0, rest.find('\0'));
    }
  }
  if (gtkAppId) w.toolkitAppId = gtkAppId->bytes;
  if (state) {
    for (std::uint32_t s : state->cardinals()) {
      if (s == a[kStateHidden]) w.hidden = true;
      if (s == a[kStateAbove]) w.above = true;
    }
  }
  w.kind = kindOf(a, type ? type->cardinals() : std::vector<std::uint32_t>{}, attributes->override_redirect != 0);
  return w;
}

}  // namespace

std::string propertyText(const Property& p, xcb_atom_t utf8Type) {
  if (p.type == utf8Type) return p.bytes;
  // STRING is Latin-1; anything else is taken byte for byte (the response
  // writer replaces what is not UTF-8).
  if (p.type != XCB_ATOM_STRING) return p.bytes;
  return utf8FromLatin1(p.bytes);
}

std::vector<ClientWindow> clientWindows(Connection& x) {
  xcb_connection_t* c = x.get();
  auto a = wellKnownAtoms(x);
  auto stackingCookie = requestProperty(x, x.root(), a[kClientListStacking]);
  auto treeCookie = xcb_query_tree(c, x.root());
  auto stacking = awaitProperty(x, stackingCookie);
  auto tree = await(c, treeCookie, xcb_query_tree_reply);

  std::vector<xcb_window_t> children;  // bottom to top
  if (tree) {
    auto* data = xcb_query_tree_children(tree.get());
    children.assign(data, data + xcb_query_tree_children_length(tree.get()));
  }
  std::vector<xcb_window_t> managedIds;
  if (stacking) {
    for (std::uint32_t id : stacking->cardinals()) managedIds.push_back(id);
  }
  const bool windowManager = stacking.has_value();

  // The root's children tell which are unmanaged pop-ups (and, without a
  // window manager, which are the windows).
  std::vector<xcb_get_window_attributes_cookie_t> childCookies;
  childCookies.reserve(children.size());
  for (xcb_window_t child : children) childCookies.push_back(xcb_get_window_attributes(c, child));
  std::vector<std::pair<xcb_window_t, bool>> order;  // front to back: (window, managed)
  for (std::size_t i = children.size(); i-- > 0;) {
    auto attr = await(c, childCookies[i], xcb_get_window_attributes_reply);
    if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      continue;
    if (attr->override_redirect != 0) {
      order.emplace_back(children[i], false);
    } else if (!windowManager) {
      order.emplace_back(children[i], true);
    }
  }
  for (std::size_t i = managedIds.size(); i-- > 0;) order.emplace_back(managedIds[i], true);

  std::vector<Pending> pending;
  pending.reserve(order.size());
  for (auto [id, managed] : order) pending.push_back(request(x, a, id, managed));
  std::vector<ClientWindow> out;
  out.reserve(pending.size());
  for (auto& p : pending)
    if (auto w = collect(x, a, p)) out.push_back(std::move(*w));
  return out;
}

namespace {
// Short enough that no person or program sees the difference; long enough to
// serve every question of one request.
constexpr auto kFreshFor = std::chrono::milliseconds(20);
}  // namespace

std::shared_ptr<const DesktopState> WindowCache::current() {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (!state_ || now - readAt_ >= kFreshFor) {
    auto state = std::make_shared<DesktopState>();
    state->windows = clientWindows(x_);
    state->active = activeWindow(x_);
    state_ = std::move(state);
    readAt_ = std::chrono::steady_clock::now();
  }
  return state_;
}

void WindowCache::invalidate() {
  std::lock_guard lock(mutex_);
  state_.reset();
}

void WindowCache::activate(std::uint32_t id) {
  activateWindow(x_, id);
  invalidate();
}

bool WindowCache::minimize(std::uint32_t id) {
  iconifyWindow(x_, id);
  invalidate();
  return true;
}

bool WindowCache::moveResize(std::uint32_t id, std::optional<platform::Point> origin,
                             std::optional<platform::Size> size) {
  auto state = current();
  const freedesktop::TopLevel* w = state->find(id);
  if (w == nullptr) return false;
  // The window manager sizes the client; the frame is the client grown by
  // the decorations, which stay as they are.
  const double extraW = w->frame.width - w->client.width, extraH = w->frame.height - w->client.height;
  platform::Rect target = w->frame;
  if (origin) {
    target.x = origin->x;
    target.y = origin->y;
  }
  if (size) {
    target.width = size->width;
    target.height = size->height;
  }
  const auto clientW = static_cast<std::int32_t>(std::lround(std::max(1.0, target.width - extraW)));
  const auto clientH = static_cast<std::int32_t>(std::lround(std::max(1.0, target.height - extraH)));
  moveResizeWindow(x_, id, static_cast<std::int32_t>(std::lround(target.x)), static_cast<std::int32_t>(std::lround(target.y)),
                   clientW, clientH, origin.has_value(), size.has_value());
  invalidate();
  return true;
}

bool WindowCache::close(std::uint32_t id) {
  closeWindow(x_, id);
  invalidate();
  return true;
}

std::unique_ptr<platform::ChangeWatch> WindowCache::watch() {
  std::lock_guard lock(watchMutex_);
  // Started by the first wait and kept: a burst of waits neither opens
  // connections nor closes and reopens one.
  if (!watch_) watch_ = WindowWatch::start();
  return viewOf(watch_);
}

xcb_window_t activeWindow(Connection& x) {
  auto p = awaitProperty(x, requestProperty(x, x.root(), x.atom("_NET_ACTIVE_WINDOW"), 1));
  if (p) {
    auto v = p->cardinals();
    if (!v.empty()) return v[0];
  }
  // Without a window manager, the window holding the input focus.
  auto focus = await(x.get(), xcb_get_input_focus(x.get()), xcb_get_input_focus_reply);
  if (!focus || focus->focus == x.root() || focus->focus <= XCB_INPUT_FOCUS_POINTER_ROOT) return 0;
  return focus->focus;
}

namespace {

void sendToWindowManager(Connection& x, xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  message.data.data32[0] = d0;
  message.data.data32[1] = d1;
  xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
}

bool hasWindowManager(Connection& x) {
  return awaitProperty(x, requestProperty(x, x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), 1)).has_value();
}

// A round trip, so that what was sent has reached the server before the
// caller answers.
void settle(Connection& x) {
  std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

}  // namespace

void activateWindow(Connection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  if (hasWindowManager(x)) {
    // Source 2: a pager-like tool acting for the person, not the app itself.
    sendToWindowManager(x, window, x.atom("_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
  } else {
    xcb_map_window(c, window);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  }
  settle(x);
}

void moveResizeWindow(Connection& x, xcb_window_t window, std::int32_t x0, std::int32_t y0, std::int32_t width,
                      std::int32_t height, bool move, bool resize) {
  if (hasWindowManager(x)) {
    // Gravity north-west (the frame's outer corner is the reference point),
    // which of x, y, width and height are given, and source 2 (a pager-like
    // tool acting for the person).
    constexpr std::uint32_t kNorthWest = 1, kSource = 2u << 12;
    const std::uint32_t flags = kNorthWest | kSource | (move ? (1u << 8) | (1u << 9) : 0) |
                                (resize ? (1u << 10) | (1u << 11) : 0);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("_NET_MOVERESIZE_WINDOW");
    message.data.data32[0] = flags;
    message.data.data32[1] = static_cast<std::uint32_t>(x0);
    message.data.data32[2] = static_cast<std::uint32_t>(y0);
    message.data.data32[3] = static_cast<std::uint32_t>(width);
    message.data.data32[4] = static_cast<std::uint32_t>(height);
    xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
  } else {
    std::uint16_t mask = 0;
    std::vector<std::uint32_t> values;
    if (move) {
      mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
      values.push_back(static_cast<std::uint32_t>(x0));
      values.push_back(static_cast<std::uint32_t>(y0));
    }
    if (resize) {
      mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
      values.push_back(static_cast<std::uint32_t>(width));
      values.push_back(static_cast<std::uint32_t>(height));
    }
    xcb_configure_window(x.get(), window, mask, values.data());
  }
  settle(x);
}

void closeWindow(Connection& x, xcb_window_t window) {
  if (hasWindowManager(x)) {
    // Time "now" and source 2, as a taskbar's close does.
    sendToWindowManager(x, window, x.atom("_NET_CLOSE_WINDOW"), XCB_CURRENT_TIME, 2);
  } else {
    // Without a window manager, the window is asked as a manager would ask
    // it (WM_DELETE_WINDOW), never destroyed.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("WM_PROTOCOLS");
    message.data.data32[0] = x.atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  }
  settle(x);
}

void iconifyWindow(Connection& x, xcb_window_t window) {
  constexpr std::uint32_t kIconicState = 3;
  if (hasWindowManager(x)) {
    sendToWindowManager(x, window, x.atom("WM_CHANGE_STATE"), kIconicState, 0);
  } else {
    xcb_unmap_window(x.get(), window);
  }
  settle(x);
}

}  // namespace deskhand::x11
