#pragma once
// Accessibility on Linux: the AT-SPI bus. Trust is the bus being reachable
// with accessibility switched on; element reads and actions are not carried
// over AT-SPI yet and answer the platform's "API disabled" code.
#include <gio/gio.h>

#include <chrono>
#include <mutex>

#include "platform/accessibility.h"

namespace deskhand::atspi {

class AtspiAccessibility final : public platform::Accessibility {
 public:
  AtspiAccessibility();
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  bool isProcessTrusted() override;
  // Switches accessibility on for the session (org.a11y.Status.IsEnabled).
  void promptForTrust() override;
  platform::Element createApplication(platform::Pid pid) override;
  void setMessagingTimeout(const platform::Element& application, float seconds) override;
  platform::CopyResult copyAttributeValue(const platform::Element& element, std::string_view attribute) override;
  platform::CopyResult copyActionNames(const platform::Element& element) override;
  std::int32_t performAction(const platform::Element& element, std::string_view action) override;
  std::int32_t setAttributeValue(const platform::Element& element, std::string_view attribute,
                                 const platform::Value& value) override;
  platform::WindowNumberResult windowNumber(const platform::Element& window) override;

 private:
  bool ask();

  std::mutex mutex_;
  GDBusConnection* session_ = nullptr;  // owned; null without a session bus
  std::chrono::steady_clock::time_point askedAt_{};
  bool trusted_ = false;
};

}  // namespace deskhand::atspi
