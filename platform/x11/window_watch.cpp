#include "platform/x11/window_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

namespace deskhand::x11 {

std::unique_ptr<WindowWatch> WindowWatch::start() {
  auto x = Connection::open();
  if (!x) return nullptr;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return nullptr;
  return std::unique_ptr<WindowWatch>(new WindowWatch(std::move(x), wake));
}

WindowWatch::WindowWatch(std::unique_ptr<Connection> x, int wake)
    : x_(std::move(x)), clientList_(x_->atom("_NET_CLIENT_LIST_STACKING")), wake_(wake) {
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x_->get(), x_->root(), XCB_CW_EVENT_MASK, &mask);
  followWindows();
  thread_ = std::thread([this] { run(); });
}

WindowWatch::~WindowWatch() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
}

std::uint64_t WindowWatch::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

bool WindowWatch::waitPast(std::uint64_t since, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return count_ > since || ended_; });
  return count_ > since;
}

void WindowWatch::run() {
  for (;;) {
    while (drain()) {
    }
    if (!x_->alive()) break;
    pollfd p[2] = {{xcb_get_file_descriptor(x_->get()), POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    if ((p[1].revents & POLLIN) != 0) break;
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool WindowWatch::drain() {
  bool listChanged = false;
  std::uint64_t seen = 0;
  while (xcb_generic_event_t* e = xcb_poll_for_event(x_->get())) {
    const std::uint8_t type = e->response_type & 0x7f;
    // An error (a window that went before it could be followed) tells nothing.
    if (type != 0) ++seen;
    if (type == XCB_PROPERTY_NOTIFY) {
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
      listChanged = listChanged || (p->window == x_->root() && p->atom == clientList_);
    } else if (type == XCB_CREATE_NOTIFY || type == XCB_MAP_NOTIFY) {
      listChanged = true;
    }
    std::free(e);
  }
  // Followed before the waits are told, so that what a new window does next is heard.
  if (listChanged) followWindows();
  if (seen == 0) return false;
  {
    std::lock_guard lock(mutex_);
    count_ += seen;
    changed_.notify_all();
  }
  listeners_.tell();
  return true;
}

void WindowWatch::followWindows() {
  std::vector<xcb_window_t> ids;
  if (auto list = awaitProperty(*x_, requestProperty(*x_, x_->root(), clientList_))) {
    for (std::uint32_t id : list->cardinals()) ids.push_back(id);
  } else if (auto tree = await(x_->get(), xcb_query_tree(x_->get(), x_->root()), xcb_query_tree_reply)) {
    // Without a window manager the windows are the root's children.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
  }
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  std::set<xcb_window_t> now(ids.begin(), ids.end());
  for (xcb_window_t id : now)
    if (followed_.count(id) == 0) xcb_change_window_attributes(x_->get(), id, XCB_CW_EVENT_MASK, &mask);
  followed_ = std::move(now);
  xcb_flush(x_->get());
}

namespace {

class View final : public platform::ChangeWatch {
 public:
  explicit View(std::shared_ptr<WindowWatch> watch) : watch_(std::move(watch)) {}
  std::uint64_t count() override { return watch_->count(); }
  bool waitPast(std::uint64_t since, std::chrono::steady_clock::time_point deadline) override {
    return watch_->waitPast(since, deadline);
  }
  std::unique_ptr<platform::Listening> listen(std::function<void()> changed) override {
    return watch_->listen(std::move(changed));
  }

 private:
  std::shared_ptr<WindowWatch> watch_;
};

}  // namespace

std::unique_ptr<platform::ChangeWatch> viewOf(std::shared_ptr<WindowWatch> watch) {
  if (!watch) return nullptr;
  return std::make_unique<View>(std::move(watch));
}

}  // namespace deskhand::x11
