#pragma once
// What an application's objects implement, kept from one reading to the
// next, for a toolkit whose object paths each name one object for the
// application's life and whose objects' interfaces never change
// (ToolkitTraits::keepsObjectPaths): each object is asked once, not at
// every snapshot.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace deskhand::atspi {

class InterfaceCache {
 public:
  // The most objects kept: past it, what was kept is let go and asked
  // again (a long-lived application makes objects without end).
  static constexpr std::size_t kCapacity = 16384;

  // The interfaces kept for the object at `path`, when they are.
  std::optional<std::vector<std::string>> find(const std::string& path) const;
  // Keeps them; not when one of them is none that AT-SPI defines (those
  // are asked every time).
  void keep(const std::string& path, const std::vector<std::string>& interfaces);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t> kept_;  // by path: a bit per interface (kInterfaces)
};

}  // namespace deskhand::atspi
