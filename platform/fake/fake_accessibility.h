#pragma once
// Elements as the fixture scripts them: attributes as copied, actions as listed,
// writes kept, results as scripted; every read counted.
#include "platform/accessibility.h"
#include "platform/fake/fake_world.h"

namespace deskhand::fake {

class FakeAccessibility final : public platform::Accessibility {
 public:
  explicit FakeAccessibility(FakeWorld& world) : world_(world) {}

  bool isProcessTrusted() override;
  std::string unavailableReason() override;
  void promptForTrust() override;
  platform::Element createApplication(platform::Pid pid) override;
  void setMessagingTimeout(const platform::Element& application, float seconds) override;
  platform::CopyResult copyAttributeValue(const platform::Element& element, std::string_view attribute) override;
  platform::CopyResult copyActionNames(const platform::Element& element) override;
  std::int32_t performAction(const platform::Element& element, std::string_view action) override;
  std::int32_t setAttributeValue(const platform::Element& element, std::string_view attribute,
                                 const Value& value) override;
  std::vector<platform::ElementReading> readElements(const std::vector<platform::Element>& elements,
                                                     const std::vector<std::string>& attributes,
                                                     const std::vector<std::string>& unlessSecure) override;
  platform::WindowNumberResult windowNumber(const platform::Element& window) override;
  // Any change of the fake desktop counts.
  std::unique_ptr<platform::ChangeWatch> watchApplication(platform::Pid pid) override;

 private:
  // With the world's mutex held: the code an action or a write answers
  // (refused without trust, -25202 for a gone element, else as scripted);
  // the element unless refused.
  FakeElement* scriptedResult(const platform::Element& element, std::string_view name, std::int32_t& code);
  FakeWorld& world_;
};

}  // namespace deskhand::fake
