#include "platform/kwin/picture_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool PictureFile::waitFor(std::size_t size, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return false;
    if (static_cast<std::size_t>(at) >= size) {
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
