#pragma once
// Accessibility on Linux. Applications and their windows are the window
// server's (exact, and the same windows the window list shows); what lies inside a
// window is AT-SPI's: a window's children are those of the application's
// top-level object showing as that window. Whether the grant is given is the
// AT-SPI bus's status.
#include "platform/accessibility.h"
#include "platform/atspi/atspi_objects.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/linux/session_watch.h"
#include "platform/freedesktop/listed_window_server.h"
#include "platform/freedesktop/top_levels.h"

namespace deskhand::linux_desktop {

using freedesktop::ProgramNames;
using freedesktop::TopLevel;
using freedesktop::TopLevels;

class LinuxAccessibility final : public platform::Accessibility {
 public:
  // `windows` is null without a window server to reach.
  LinuxAccessibility(TopLevels* windows, ProgramNames& names, atspi::Registry& registry, atspi::Watches& watches,
                     SessionWatch& session)
      : windows_(windows),
        names_(names),
        session_(session),
        registry_(registry),
        watches_(watches),
        objects_(registry, watches) {}

  bool isProcessTrusted() override;
  std::string unavailableReason() override;
  void promptForTrust() override;
  platform::Element createApplication(platform::Pid pid) override;
  void setMessagingTimeout(const platform::Element& application, float seconds) override;
  platform::CopyResult copyAttributeValue(const platform::Element& element, std::string_view attribute) override;
  platform::CopyResult copyActionNames(const platform::Element& element) override;
  std::int32_t performAction(const platform::Element& element, std::string_view action) override;
  std::int32_t setAttributeValue(const platform::Element& element, std::string_view attribute,
                                 const platform::Value& value) override;
  std::vector<platform::ElementReading> readElements(const std::vector<platform::Element>& elements,
                                                     const std::vector<std::string>& attributes,
                                                     const std::vector<std::string>& unlessSecure) override;
  platform::WindowNumberResult windowNumber(const platform::Element& window) override;
  // The application's AT-SPI events (moving bounds and what it shows
  // aside), on the connection its actions' confirmations share.
  std::unique_ptr<platform::ChangeWatch> watchApplication(platform::Pid pid) override;

 private:
  platform::CopyResult applicationAttribute(platform::Pid pid, std::string_view attribute);
  platform::CopyResult windowAttribute(std::uint32_t window, std::string_view attribute);
  platform::CopyResult windowChildren(const TopLevel& window);
  bool usable() const { return windows_ != nullptr && windows_->alive(); }

  TopLevels* windows_;
  ProgramNames& names_;
  SessionWatch& session_;
  atspi::Registry& registry_;
  atspi::Watches& watches_;
  atspi::Objects objects_;
};

}  // namespace deskhand::linux_desktop
