#include "platform/kwin/picture_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace deskhand::kwin {

namespace {
// How often the offset is looked at while KWin writes (a few milliseconds).
constexpr auto kLook = std::chrono::microseconds(100);
}  // namespace

struct PictureFile::Mapping {
  void* at = MAP_FAILED;
  std::size_t size = 0;
  ~Mapping() {
    if (at != MAP_FAILED) ::munmap(at, size);
  }
};

std::unique_ptr<PictureFile> PictureFile::make() {
  int fd = ::memfd_create("deskhand-screenshot", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  // What is mapped stays there: nobody can shrink the file.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<PictureFile>(new PictureFile(fd));
}

PictureFile::~PictureFile() { ::close(fd_); }

std::size_t PictureFile::size() const {
  struct stat s {};
  return ::fstat(fd_, &s) == 0 ? static_cast<std::size_t>(s.st_size) : 0;
}

bool PictureFile::rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }

// The offset as the kernel tells it in the descriptor's information:
// asking lseek would wait for KWin's write to end, for as long as that
// takes; this read never waits.
std::optional<std::size_t> PictureFile::offset() const {
  const std::string path = "/proc/self/fdinfo/" + std::to_string(fd_);
  const int info = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (info < 0) return std::nullopt;
  char text[256];
  const ssize_t n = ::read(info, text, sizeof text - 1);
  ::close(info);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  unsigned long long at = 0;
  if (std::sscanf(text, "pos: %llu", &at) != 1) return std::nullopt;
  return static_cast<std::size_t>(at);
}

bool PictureFile::waitFor(std::size_t size, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto at = offset();
    if (!at) return false;
    if (*at >= size) {
      struct stat s {};
      return ::fstat(fd_, &s) == 0 && static_cast<std::size_t>(s.st_size) >= size;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLook);
  }
}

std::shared_ptr<const std::uint8_t> PictureFile::pixels(std::size_t size) {
  if (!mapping_ || mapping_->size < size) {
    auto fresh = std::make_shared<Mapping>();
    fresh->at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (fresh->at == MAP_FAILED) return nullptr;
    fresh->size = size;
    mapping_ = std::move(fresh);
  }
  return std::shared_ptr<const std::uint8_t>(mapping_, static_cast<const std::uint8_t*>(mapping_->at));
}

}  // namespace deskhand::kwin
