#include "platform/wlroots/wlr_capture.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cmath>
#include <cstring>


namespace deskhand::wlroots {

namespace {

constexpr auto kCopyWait = std::chrono::seconds(3);
// Pixels in memory B, G, R, X: what the capture seam gives.
constexpr std::uint32_t kArgb8888 = WL_SHM_FORMAT_ARGB8888;
constexpr std::uint32_t kXrgb8888 = WL_SHM_FORMAT_XRGB8888;

// One frame's answer, filled in by its listener.
struct Frame {
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool offered = false;  // a shared-memory buffer it can copy into
  bool described = false;  // every buffer kind told (version 3), or the first (before)
  bool yInverted = false;
  bool ready = false, failed = false;
  std::uint32_t version = 1;
};

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
       std::uint32_t stride) {
      auto* f = static_cast<Frame*>(data);
      if ((format == kArgb8888 || format == kXrgb8888) && !f->offered) {
        f->format = format;
        f->width = width;
        f->height = height;
        f->stride = stride;
        f->offered = true;
      }
      // Before version 3 one buffer kind is offered, and nothing says so.
      if (f->version < 3) f->described = true;
    },
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
      static_cast<Frame*>(data)->yInverted = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    },
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
      static_cast<Frame*>(data)->ready = true;
    },
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->described = true; },
};

}  // namespace

// Shared memory the compositor copies into, unmapped when the last picture
// made of it goes.
struct WlrCapture::Buffer {
  void* data = MAP_FAILED;
  std::size_t size = 0;
  int fd = -1;
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;
  ~Buffer() {
    if (data != MAP_FAILED) ::munmap(data, size);
    if (fd >= 0) ::close(fd);
  }
};

WlrCapture::~WlrCapture() {
  std::lock_guard lock(mutex_);
  dropBuffer();  // while its connection is still there
}

void WlrCapture::dropBuffer() {
  if (keptBuffer_ != nullptr) wl_buffer_destroy(keptBuffer_);
  keptBuffer_ = nullptr;
  kept_.reset();
}

platform::Completion<platform::Image> WlrCapture::copy(const wayland::Output& target, const platform::Rect* region,
                                                       bool cursor) {
  const std::string& outputName = target.name;
  std::lock_guard lock(mutex_);
  if (!display_ || !display_->connected()) {
    dropBuffer();
    display_ = std::make_unique<wayland::WaylandDisplay>();
  }
  if (!display_->connected()) return {std::nullopt, "cannot reach the Wayland compositor (WAYLAND_DISPLAY)"};
  auto* manager =
      display_->global<zwlr_screencopy_manager_v1>(zwlr_screencopy_manager_v1_interface, 3);
  if (manager == nullptr || display_->shm() == nullptr)
    return {std::nullopt, "the compositor offers no screen copy (wlr-screencopy)"};
  wl_output* output = nullptr;
  for (const auto& o : display_->outputs())
    if (o.proxy != nullptr && o.name == outputName) output = o.proxy;
  if (output == nullptr) return {std::nullopt, "the compositor names no output " + outputName};

  Frame frame;
  frame.version = zwlr_screencopy_manager_v1_get_version(manager);
  zwlr_screencopy_frame_v1* handle =
      region == nullptr
          ? zwlr_screencopy_manager_v1_capture_output(manager, cursor ? 1 : 0, output)
          : zwlr_screencopy_manager_v1_capture_output_region(
                manager, cursor ? 1 : 0, output, static_cast<std::int32_t>(std::lround(region->x)),
                static_cast<std::int32_t>(std::lround(region->y)), static_cast<std::int32_t>(std::lround(region->width)),
                static_cast<std::int32_t>(std::lround(region->height)));
  std::unique_ptr<zwlr_screencopy_frame_v1, void (*)(zwlr_screencopy_frame_v1*)> owned(
      handle, zwlr_screencopy_frame_v1_destroy);
  zwlr_screencopy_frame_v1_add_listener(handle, &kFrameListener, &frame);
  const auto deadline = std::chrono::steady_clock::now() + kCopyWait;
  if (!display_->dispatchUntil([&] { return frame.described || frame.failed; }, deadline))
    return {std::nullopt, "the compositor did not offer the picture in time"};
  if (frame.failed || !frame.offered || frame.width == 0 || frame.height == 0 || frame.width > 32767 ||
      frame.height > 32767 || frame.stride < frame.width * 4)
    return {std::nullopt, "the compositor offered no picture this helper can take"};

  // The kept buffer when it fits and no picture holds it; else a new one.
  if (!kept_ || kept_.use_count() > 1 || kept_->format != frame.format || kept_->width != frame.width ||
      kept_->height != frame.height || kept_->stride != frame.stride) {
    dropBuffer();
    auto fresh = std::make_shared<Buffer>();
    fresh->size = static_cast<std::size_t>(frame.stride) * frame.height;
    fresh->fd = ::memfd_create("deskhand-screencopy", MFD_CLOEXEC);
    if (fresh->fd < 0 || ::ftruncate(fresh->fd, static_cast<off_t>(fresh->size)) != 0)
      return {std::nullopt, "no memory to share with the compositor"};
    fresh->data = ::mmap(nullptr, fresh->size, PROT_READ | PROT_WRITE, MAP_SHARED, fresh->fd, 0);
    if (fresh->data == MAP_FAILED) return {std::nullopt, "no memory to share with the compositor"};
    fresh->format = frame.format;
    fresh->width = frame.width;
    fresh->height = frame.height;
    fresh->stride = frame.stride;
    wl_shm_pool* pool = wl_shm_create_pool(display_->shm(), fresh->fd, static_cast<std::int32_t>(fresh->size));
    keptBuffer_ = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(frame.width),
                                            static_cast<std::int32_t>(frame.height),
                                            static_cast<std::int32_t>(frame.stride), frame.format);
    wl_shm_pool_destroy(pool);
    kept_ = std::move(fresh);
  }
  zwlr_screencopy_frame_v1_copy(handle, keptBuffer_);
  const bool answered = display_->dispatchUntil([&] { return frame.ready || frame.failed; }, deadline);
  if (!answered) {
    // The compositor may still write into the memory: the buffer and this
    // connection are given up (the mapping goes with its last picture).
    dropBuffer();
    owned.reset();
    display_.reset();
    return {std::nullopt, "the compositor did not copy the picture in time"};
  }
  if (frame.failed) return {std::nullopt, "the compositor could not copy the picture"};
  std::shared_ptr<Buffer> pixels = kept_;

  auto* bytes = static_cast<std::uint8_t*>(pixels->data);
  if (frame.yInverted) {
    std::vector<std::uint8_t> row(frame.stride);
    for (std::uint32_t top = 0, bottom = frame.height - 1; top < bottom; ++top, --bottom) {
      std::memcpy(row.data(), bytes + std::size_t{top} * frame.stride, frame.stride);
      std::memcpy(bytes + std::size_t{top} * frame.stride, bytes + std::size_t{bottom} * frame.stride, frame.stride);
      std::memcpy(bytes + std::size_t{bottom} * frame.stride, row.data(), frame.stride);
    }
  }
  return {platform::Image{frame.width, frame.height, frame.stride,
                          std::shared_ptr<const std::uint8_t>(pixels, bytes)},
          std::nullopt};
}

}  // namespace deskhand::wlroots
