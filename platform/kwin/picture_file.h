#pragma once
// A file in memory for KWin's screenshot service to write a picture into,
// instead of a pipe: KWin writes it in one go, and the picture is read where
// it lies, with no copy and no turns taken with KWin's writer. The file is
// kept from one picture to the next, so its pages are there already and
// KWin's write is a plain copy; a new one is made while a picture handed out
// from it is still held.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace deskhand::kwin {

class PictureFile {
 public:
  // Null where the system makes no such file.
  static std::unique_ptr<PictureFile> make();
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  int fd() const { return fd_; }
  // The bytes it holds (the largest picture written into it).
  std::size_t size() const;
  // Whether a picture handed out is still held somewhere.
  bool held() const { return mapping_.use_count() > 1; }
  // KWin writes at the file's offset, which it shares with this process:
  // back to the start before each picture.
  bool rewind();
  // Waits until KWin has written `size` bytes, or `deadline`; false then.
  // The shared offset moves when KWin's write has ended, and the file is
  // never shrunk (sealed), so the bytes stay.
  bool waitFor(std::size_t size, std::chrono::steady_clock::time_point deadline);
  // The first `size` bytes (written, see waitFor), kept mapped while held.
  std::shared_ptr<const std::uint8_t> pixels(std::size_t size);

 private:
  explicit PictureFile(int fd) : fd_(fd) {}
  std::optional<std::size_t> offset() const;
  struct Mapping;

  int fd_;
  std::shared_ptr<Mapping> mapping_;
};

}  // namespace deskhand::kwin
