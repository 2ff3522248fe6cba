#pragma once
// One owned reference on a Core Foundation object. Every object the backend
// gets from a Create or Copy call goes straight into one of these, so it is
// released exactly once on every path.
#include <CoreFoundation/CoreFoundation.h>

#include <utility>

namespace deskhand::macos {

template <typename T>
class CFRef {
 public:
  CFRef() = default;
  // Takes over the reference a Create or Copy call returned.
  static CFRef adopt(T ref) {
    CFRef owned;
    owned.ref_ = ref;
    return owned;
  }
  // Adds a reference of its own to an object someone else owns.
  static CFRef retain(T ref) {
    if (ref != nullptr) CFRetain(ref);
    return adopt(ref);
  }

  CFRef(const CFRef& other) : ref_(other.ref_) {
    if (ref_ != nullptr) CFRetain(ref_);
  }
  CFRef(CFRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  CFRef& operator=(CFRef other) noexcept {
    std::swap(ref_, other.ref_);
    return *this;
  }
  ~CFRef() { reset(); }

  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

  // For a Copy call's out-parameter: whatever was held is released first.
  T* out() {
    reset();
    return &ref_;
  }

  void reset() {
    if (ref_ != nullptr) CFRelease(ref_);
    ref_ = nullptr;
  }

 private:
  T ref_ = nullptr;
};

}  // namespace deskhand::macos
