#include "platform/gnome/screencast_stream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cstdarg>
#include <mutex>
#include <optional>

namespace deskhand::gnome {

namespace {

constexpr std::int32_t kFirstBuffers = 4, kFewestBuffers = 2, kMostBuffers = 16;

struct LoopDeleter {
  void operator()(pw_thread_loop* l) const { pw_thread_loop_destroy(l); }
};
struct ContextDeleter {
  void operator()(pw_context* c) const { pw_context_destroy(c); }
};
struct CoreDeleter {
  void operator()(pw_core* c) const { pw_core_disconnect(c); }
};
struct StreamDeleter {
  void operator()(pw_stream* s) const { pw_stream_destroy(s); }
};

// A log that drops every message.
void dropMessage(void*, spa_log_level, const char*, int, const char*, const char*, ...) {}
void dropMessageList(void*, spa_log_level, const char*, int, const char*, const char*, va_list) {}
void dropTopicMessage(void*, spa_log_level, const spa_log_topic*, const char*, int, const char*, const char*, ...) {}
void dropTopicMessageList(void*, spa_log_level, const spa_log_topic*, const char*, int, const char*, const char*,
                          va_list) {}
void keepTopic(void*, spa_log_topic*) {}

// libpipewire once for the process, its log silenced: this helper writes
// nothing to stderr, and a failed stream is reported in its answer. The
// silent log is put in place before the library starts, which otherwise
// writes to stderr from its start on whatever PIPEWIRE_DEBUG asks for.
void initPipewire() {
  static const spa_log_methods methods{SPA_VERSION_LOG_METHODS, dropMessage, dropMessageList, dropTopicMessage,
                                       dropTopicMessageList, keepTopic};
  static spa_log silent{{SPA_TYPE_INTERFACE_Log, SPA_VERSION_LOG, {&methods, nullptr}}, SPA_LOG_LEVEL_NONE};
  static std::once_flag once;
  std::call_once(once, [] {
    pw_log_set(&silent);
    pw_init(nullptr, nullptr);
    pw_log_set(&silent);
    pw_log_set_level(SPA_LOG_LEVEL_NONE);
  });
}

// Holds the thread loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

}  // namespace

struct ScreencastStream::State {
  // Taken down in this order's reverse by the stream's destructor, once
  // the thread has stopped.
  std::unique_ptr<pw_thread_loop, LoopDeleter> loop;
  std::unique_ptr<pw_context, ContextDeleter> context;
  std::unique_ptr<pw_core, CoreDeleter> core;
  spa_hook coreListener{};
  spa_hook streamListener{};
  std::unique_ptr<pw_stream, StreamDeleter> stream;
  bool running = false;

  // Under the loop's lock from here on.
  bool ended = false;
  std::string why;  // why it ended
  std::optional<spa_video_info_raw> format;
  pw_buffer* held = nullptr;  // the newest frame, out of the stream

  void end(std::string reason) {
    if (!ended) why = std::move(reason);
    ended = true;
    pw_thread_loop_signal(loop.get(), false);
  }

  void giveBack() {
    if (held != nullptr) pw_stream_queue_buffer(stream.get(), held);
    held = nullptr;
  }

  // A buffer with a whole frame in mapped memory; cursor-only updates and
  // frames the compositor marks broken are not.
  static bool whole(const pw_buffer* b) {
    const spa_buffer* buffer = b->buffer;
    if (buffer == nullptr || buffer->n_datas < 1 || buffer->datas[0].data == nullptr ||
        buffer->datas[0].chunk == nullptr)
      return false;
    const spa_data& d = buffer->datas[0];
    if (d.type != SPA_DATA_MemFd && d.type != SPA_DATA_MemPtr) return false;
    if (d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return false;
    auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    return header == nullptr || (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) == 0;
  }

  static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error) {
    auto* self = static_cast<State*>(data);
    // Paused once streaming: its source went (the monitor's, unlinked) or
    // changes; either way the frame held may no longer be the monitor's.
    if (old == PW_STREAM_STATE_STREAMING && state == PW_STREAM_STATE_PAUSED)
      self->end("the screencast's stream paused");
    else if (state == PW_STREAM_STATE_ERROR)
      self->end(std::string("the screencast's stream failed: ") + (error != nullptr ? error : "no reason given"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
      self->end("the screencast's stream ended");
  }

  static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<State*>(data);
    if (id != SPA_PARAM_Format) return;
    // A new format: frames of the old one mean nothing now.
    self->giveBack();
    self->format.reset();
    if (param == nullptr) return;
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
      return;
    self->format = info;
    // Buffers in memory this process can map (no GPU buffers), and each
    // frame's header for the compositor's marks.
    std::uint8_t bytes[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(kFirstBuffers, kFewestBuffers, kMostBuffers), SPA_PARAM_BUFFERS_blocks,
        SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(self->stream.get(), params, 2);
  }

  static void onProcess(void* data) {
    auto* self = static_cast<State*>(data);
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream.get())) {
      if (!whole(b)) {
        pw_stream_queue_buffer(self->stream.get(), b);
        continue;
      }
      if (newest != nullptr) pw_stream_queue_buffer(self->stream.get(), newest);
      newest = b;
    }
    if (newest == nullptr) return;
    self->giveBack();
    self->held = newest;
    pw_thread_loop_signal(self->loop.get(), false);
  }

  static void onCoreError(void* data, std::uint32_t id, int, int, const char* message) {
    // Errors of the connection itself end the stream; others concern objects it does not use.
    if (id == PW_ID_CORE)
      static_cast<State*>(data)->end(std::string("lost PipeWire: ") + (message != nullptr ? message : "no reason"));
  }
};

ScreencastStream::ScreencastStream() : state_(std::make_unique<State>()) {}

ScreencastStream::~ScreencastStream() {
  State& s = *state_;
  if (s.running) pw_thread_loop_stop(s.loop.get());
  // No thread runs now. The listeners go first (a stream tells of its end
  // while it is destroyed); the buffer held goes with the stream.
  s.held = nullptr;
  spa_hook_remove(&s.streamListener);
  s.stream.reset();
  spa_hook_remove(&s.coreListener);
  s.core.reset();
  s.context.reset();
  s.loop.reset();
}

ScreencastStream::Opened ScreencastStream::open(std::uint32_t node) {
  initPipewire();
  std::unique_ptr<ScreencastStream> self(new ScreencastStream());
  State& s = *self->state_;
  s.loop.reset(pw_thread_loop_new("deskhand-screencast", nullptr));
  if (!s.loop) return {nullptr, "could not start reading PipeWire"};
  s.context.reset(pw_context_new(pw_thread_loop_get_loop(s.loop.get()), nullptr, 0));
  if (!s.context) return {nullptr, "could not start reading PipeWire"};
  if (pw_thread_loop_start(s.loop.get()) < 0) return {nullptr, "could not start reading PipeWire"};
  s.running = true;

  LoopLock lock(s.loop.get());
  s.core.reset(pw_context_connect(s.context.get(), nullptr, 0));
  if (!s.core) return {nullptr, "PipeWire is not there for GNOME's screencast"};
  static const pw_core_events coreEvents = {
      .version = PW_VERSION_CORE_EVENTS,
      .error = &State::onCoreError,
  };
  pw_core_add_listener(s.core.get(), &s.coreListener, &coreEvents, &s);
  s.stream.reset(pw_stream_new(s.core.get(), "deskhand screenshots",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Screen", nullptr)));
  if (!s.stream) return {nullptr, "could not make a PipeWire stream"};
  static const pw_stream_events streamEvents = {
      .version = PW_VERSION_STREAM_EVENTS,
      .state_changed = &State::onStateChanged,
      .param_changed = &State::onParamChanged,
      .process = &State::onProcess,
  };
  pw_stream_add_listener(s.stream.get(), &s.streamListener, &streamEvents, &s);

  // The formats a picture is made from without converting colours, any
  // size, frames as often as the compositor paints.
  std::uint8_t bytes[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
  spa_rectangle size{1920, 1080}, smallest{1, 1}, largest{32767, 32767};
  spa_fraction unpaced{0, 1}, rate{60, 1}, slowest{0, 1}, fastest{1000, 1};
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&unpaced), SPA_FORMAT_VIDEO_maxFramerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
  if (pw_stream_connect(s.stream.get(), PW_DIRECTION_INPUT, node,
                        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                     PW_STREAM_FLAG_DONT_RECONNECT),
                        params, 1) < 0)
    return {nullptr, "could not connect to GNOME's screencast stream"};
  return {std::move(self), {}};
}

bool ScreencastStream::ended() {
  LoopLock lock(state_->loop.get());
  return state_->ended;
}

platform::Completion<platform::Image> ScreencastStream::picture(const platform::Rect& output,
                                                                const platform::Rect* region, PictureMemory& memory,
                                                                std::chrono::milliseconds wait) {
  State& s = *state_;
  LoopLock lock(s.loop.get());
  timespec until{};
  pw_thread_loop_get_time(s.loop.get(), &until, std::chrono::nanoseconds(wait).count());
  while (s.held == nullptr && !s.ended)
    if (pw_thread_loop_timed_wait_full(s.loop.get(), &until) != 0) break;
  if (s.ended) return {std::nullopt, s.why};
  // A stream never given a format was never linked to the monitor's: that
  // is the session manager's job.
  if (!s.format)
    return {std::nullopt,
            "GNOME's screencast stream was not linked in time (is PipeWire's session manager, WirePlumber, running?)"};
  if (s.held == nullptr) return {std::nullopt, "GNOME's screencast gave no frame in time"};

  const spa_video_info_raw& format = *s.format;
  auto order = orderOf(format.format);
  if (!order) return {std::nullopt, "GNOME's screencast sends frames in a format this helper cannot read"};
  const spa_data& d = s.held->buffer->datas[0];
  const std::uint32_t offset = d.chunk->offset, chunkSize = d.chunk->size;
  if (offset > d.maxsize || chunkSize > d.maxsize - offset)
    return {std::nullopt, "the screencast's frame lies outside its buffer"};
  FrameLayout layout{format.size.width, format.size.height, d.chunk->stride, *order};
  if (layout.stride == 0) layout.stride = layout.width * 4;  // rows packed
  if (auto why = invalidFrame(layout, chunkSize)) return {std::nullopt, *why};
  auto area = pixelsOf(output, region, layout.width, layout.height);
  if (!area) return {std::nullopt, "the area is outside the monitor's frame"};
  return copyArea(static_cast<const std::uint8_t*>(d.data) + offset, layout, *area, memory);
}

}  // namespace deskhand::gnome
