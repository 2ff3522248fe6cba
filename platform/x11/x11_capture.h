#pragma once
// Screen capture: displays through MIT-SHM, single windows through the
// Composite extension (which keeps every top-level window's contents, even
// where others cover it) with the pop-ups their client shows over them.
// Completions run on the capture thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/screen_capture.h"
#include "platform/x11/client_windows.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

class ShmSegment;

class X11Capture final : public platform::ScreenCapture {
 public:
  X11Capture(Connection* x, WindowCache* cache);
  ~X11Capture() override;

  bool preflightAccess() override { return true; }  // X11 does not guard the screen
  void requestAccess() override {}
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(platform::Completion<platform::ShareableContent>)> done) override;
  double pointPixelScale(const platform::ContentFilter& filter) override;
  void captureImage(const platform::ContentFilter& filter, const platform::CaptureConfiguration& configuration,
                    std::function<void(platform::Completion<platform::Image>)> done) override;

 private:
  void run(std::function<void()> job);
  void loop();
  platform::Completion<platform::ShareableContent> content(bool excludeDesktopWindows);
  platform::Completion<platform::Image> capture(const platform::ContentFilter& filter,
                                                const platform::CaptureConfiguration& configuration);
  // The pixels of a rectangle of a drawable, in a buffer of its own (or the
  // shared-memory segment when it is free), 4 bytes a pixel.
  std::optional<platform::Image> grab(xcb_drawable_t drawable, const platform::Rect& area);
  std::optional<platform::Image> displayImage(const platform::ContentFilter& filter);
  std::optional<platform::Image> windowImage(const platform::CapturableWindow& window);
  // Root-level windows bottom to top, with the process owning each.
  struct TopLevel {
    xcb_window_t id;
    platform::Rect frame;
    std::uint8_t depth;
    platform::Pid pid;
  };
  std::vector<TopLevel> topLevels();
  // The unmanaged windows (menus, lists, tooltips) the window's client has
  // mapped over it, back to front, each at its place on the root.
  struct PopUp {
    xcb_window_t id;
    platform::Rect frame;
    std::uint8_t depth;
  };
  std::vector<PopUp> popUpsOver(const platform::CapturableWindow& window);

  Connection* x_;
  WindowCache* cache_;
  bool shm_ = false;
  bool composite_ = false;
  std::shared_ptr<ShmSegment> segment_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace deskhand::x11
