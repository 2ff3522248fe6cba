#include "platform/kwin/kwin_screenshot.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "imaging/image_ops.h"
#include "imaging/resize_on_arrival.h"

namespace deskhand::kwin {

namespace {

constexpr int kCallWaitMs = 3000;
constexpr auto kReadWait = std::chrono::seconds(3);
// QImage's formats whose bytes are B, G, R and alpha (or 0xff) in memory:
// RGB32, ARGB32, ARGB32 premultiplied.
constexpr std::uint32_t kRgb32 = 4, kArgb32 = 5, kArgb32Premultiplied = 6;
// An output's pixels are megabytes: through a pipe of the default 64 KiB
// KWin's writer and this reader take turns a hundred times a picture, which
// costs a few milliseconds more than through one of a megabyte (what an
// unprivileged process may ask for by default).
constexpr int kPipeSize = 1 << 20;
// The file in memory is kept for the next picture while it holds no more
// than a 4K output's (33 MB): a larger one is let go with its picture.
constexpr std::size_t kKeptFile = std::size_t{64} << 20;

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::uint32_t uintOf(GVariant* results, const char* key) {
  std::uint32_t v = 0;
  if (!g_variant_lookup(results, key, "u", &v)) return 0;
  return v;
}

// Reads exactly `size` bytes unless the writer stops or time runs out,
// telling `rowsIn` how many whole rows of `stride` bytes are in as they come.
template <typename RowsIn>
bool readAll(int fd, std::uint8_t* into, std::size_t size, std::size_t stride, RowsIn&& rowsIn) {
  const auto deadline = std::chrono::steady_clock::now() + kReadWait;
  std::size_t at = 0;
  while (at < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    ssize_t got = ::read(fd, into + at, size - at);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    at += static_cast<std::size_t>(got);
    // KWin's writer fills the pipe again meanwhile.
    if (at < size) rowsIn(at / stride);
  }
  return true;
}

}  // namespace

platform::Completion<platform::Image> KwinScreenshot::copy(const wayland::Output& output, const platform::Rect* region,
                                                           bool cursor) {
  return copyAt(output, region, cursor, 0, 0);
}

platform::Completion<platform::Image> KwinScreenshot::copyAt(const wayland::Output& output,
                                                             const platform::Rect* region, bool cursor,
                                                             std::int64_t wantedWidth, std::int64_t wantedHeight) {
  std::lock_guard lock(mutex_);
  const Wanted wanted{output, region, cursor, wantedWidth, wantedHeight};
  if (!filesRefused_) {
    if (!file_ || file_->held()) file_ = PictureFile::make();
    if (file_ && file_->rewind()) {
      bool written = false;
      auto picture = intoFile(wanted, written);
      if (written) {
        if (!picture.value || file_->size() > kKeptFile) file_.reset();
        return picture;
      }
      // KWin took no picture into the file, or wrote none there: through a
      // pipe, which any version takes; files no more once a pipe serves.
      file_.reset();
      auto piped = throughPipe(wanted);
      if (piped.value) filesRefused_ = true;
      return piped;
    }
  }
  return throughPipe(wanted);
}

platform::Completion<KwinScreenshot::Shape> KwinScreenshot::call(const Wanted& wanted, int fd) {
  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, Unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!bus) return {std::nullopt, "cannot reach the session bus for KWin's screenshots"};
  std::unique_ptr<GUnixFDList, Unref> list(g_unix_fd_list_new());
  const int index = g_unix_fd_list_append(list.get(), fd, nullptr);  // a duplicate goes with the call
  if (index < 0) return {std::nullopt, "no pipe for the picture"};

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(wanted.cursor));
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  GVariant* parameters;
  const char* method;
  const wayland::Output& output = wanted.output;
  if (wanted.region == nullptr) {
    method = "CaptureScreen";
    parameters = g_variant_new("(sa{sv}h)", output.name.c_str(), &options, index);
  } else {
    // An area in global coordinates.
    const platform::Rect& region = *wanted.region;
    method = "CaptureArea";
    parameters = g_variant_new("(iiuua{sv}h)", static_cast<std::int32_t>(std::lround(output.frame.x + region.x)),
                               static_cast<std::int32_t>(std::lround(output.frame.y + region.y)),
                               static_cast<std::uint32_t>(std::max(1L, std::lround(region.width))),
                               static_cast<std::uint32_t>(std::max(1L, std::lround(region.height))), &options,
                               index);
  }
  raw = nullptr;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", method, parameters,
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallWaitMs, list.get(), nullptr, nullptr, &raw));
  error.reset(raw);
  if (!reply) {
    std::string why = error ? error->message : "no answer";
    return {std::nullopt, "KWin took no screenshot: " + why};
  }
  std::unique_ptr<GVariant, VariantUnref> results(g_variant_get_child_value(reply.get(), 0));
  Shape shape{uintOf(results.get(), "width"), uintOf(results.get(), "height"), uintOf(results.get(), "stride"), 0};
  const std::uint32_t format = uintOf(results.get(), "format");
  if (shape.width == 0 || shape.height == 0 || shape.width > 32767 || shape.height > 32767 ||
      shape.stride < shape.width * 4 || (format != kRgb32 && format != kArgb32 && format != kArgb32Premultiplied))
    return {std::nullopt, "KWin sent a picture this helper cannot take"};
  shape.size = static_cast<std::size_t>(shape.stride) * shape.height;
  if (shape.size > (std::size_t{1} << 30)) return {std::nullopt, "KWin sent a picture larger than any screen"};
  return {shape, std::nullopt};
}

platform::Completion<platform::Image> KwinScreenshot::intoFile(const Wanted& wanted, bool& written) {
  auto shape = call(wanted, file_->fd());
  if (!shape.value) return {std::nullopt, shape.error};
  if (!file_->waitFor(shape.value->size, std::chrono::steady_clock::now() + kReadWait))
    return {std::nullopt, "KWin did not send the whole picture in time"};
  written = true;
  auto pixels = file_->pixels(shape.value->size);
  if (!pixels) return {std::nullopt, "no memory for the picture"};
  platform::Image whole{shape.value->width, shape.value->height, shape.value->stride, std::move(pixels)};
  if (wanted.width <= 0 || wanted.height <= 0 || (wanted.width == whole.width && wanted.height == whole.height))
    return {std::move(whole), std::nullopt};
  auto smaller = resized(whole, wanted.width, wanted.height);
  if (!smaller) return {std::nullopt, "could not scale the picture"};
  return {std::move(*smaller), std::nullopt};
}

platform::Completion<platform::Image> KwinScreenshot::throughPipe(const Wanted& wanted) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {std::nullopt, "no pipe for the picture"};
  Fd readEnd{fds[0]};
  (void)::fcntl(fds[0], F_SETPIPE_SZ, kPipeSize);  // refused beyond the system's limit: the default pipe serves
  auto shape = [&] {
    Fd writeEnd{fds[1]};  // KWin has its own once the call is made
    return call(wanted, writeEnd.fd);
  }();
  if (!shape.value) return {std::nullopt, shape.error};
  const auto [width, height, stride, size] = *shape.value;
  std::shared_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[size]);
  if (!pixels) return {std::nullopt, "no memory for the picture"};
  platform::Image whole{width, height, stride, std::shared_ptr<const std::uint8_t>(pixels, pixels.get())};
  // The picture arrives top row first, a pipe's worth at a time: what is in
  // is scaled while KWin writes the rest.
  std::optional<ResizeOnArrival> resize;
  if (wanted.width > 0 && wanted.height > 0 && (wanted.width != width || wanted.height != height))
    resize.emplace(width, height, stride, wanted.width, wanted.height);
  if (!readAll(readEnd.fd, pixels.get(), size, stride, [&](std::size_t rows) {
        if (resize) resize->arrived(pixels.get(), static_cast<std::int64_t>(rows));
      }))
    return {std::nullopt, "KWin did not send the whole picture in time"};
  if (!resize) return {std::move(whole), std::nullopt};
  auto smaller = resize->finish(whole);
  if (!smaller) return {std::nullopt, "could not scale the picture"};
  return {std::move(*smaller), std::nullopt};
}

}  // namespace deskhand::kwin
