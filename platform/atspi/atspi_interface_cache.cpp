#include "platform/atspi/atspi_interface_cache.h"

#include <algorithm>
#include <iterator>

namespace deskhand::atspi {

namespace {
// The interfaces AT-SPI defines for an application's objects, by bit.
constexpr const char* kInterfaces[] = {
    "org.a11y.atspi.Accessible", "org.a11y.atspi.Action",     "org.a11y.atspi.Application",
    "org.a11y.atspi.Collection", "org.a11y.atspi.Component",  "org.a11y.atspi.Document",
    "org.a11y.atspi.EditableText", "org.a11y.atspi.Hyperlink", "org.a11y.atspi.Hypertext",
    "org.a11y.atspi.Image",      "org.a11y.atspi.Selection",  "org.a11y.atspi.Table",
    "org.a11y.atspi.TableCell",  "org.a11y.atspi.Text",       "org.a11y.atspi.Value"};
}  // namespace

std::optional<std::vector<std::string>> InterfaceCache::find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(path);
  if (it == kept_.end()) return std::nullopt;
  std::vector<std::string> out;
  for (std::size_t bit = 0; bit < std::size(kInterfaces); ++bit)
    if ((it->second >> bit) & 1U) out.emplace_back(kInterfaces[bit]);
  return out;
}

void InterfaceCache::keep(const std::string& path, const std::vector<std::string>& interfaces) {
  std::uint32_t mask = 0;
  for (const auto& interface : interfaces) {
    auto known = std::find_if(std::begin(kInterfaces), std::end(kInterfaces),
                              [&interface](const char* name) { return interface == name; });
    if (known == std::end(kInterfaces)) return;
    mask |= 1U << static_cast<unsigned>(known - std::begin(kInterfaces));
  }
  std::lock_guard lock(mutex_);
  if (kept_.size() >= kCapacity && kept_.count(path) == 0) kept_.clear();
  kept_[path] = mask;
}

}  // namespace deskhand::atspi
