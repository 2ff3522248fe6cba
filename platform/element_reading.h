#pragma once
// readElements for a backend that reads one attribute a call: what the
// interface promises, asked of each element in turn.
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace deskhand::platform {

// Whatever code came with it: a subrole that says password is taken at its word.
inline bool isSecureSubrole(const CopyResult& subrole) {
  return subrole.value && subrole.value->kind == Value::Kind::Text &&
         subrole.value->text == kSecureTextFieldSubrole;
}

inline std::vector<ElementReading> readElementsOneByOne(Accessibility& ax, const std::vector<Element>& elements,
                                                        const std::vector<std::string>& attributes,
                                                        const std::vector<std::string>& unlessSecure) {
  std::vector<ElementReading> out;
  out.reserve(elements.size());
  for (const auto& element : elements) {
    ElementReading r;
    r.attributes.reserve(attributes.size() + unlessSecure.size());
    bool secure = false;
    for (const auto& attribute : attributes) {
      r.attributes.push_back(ax.copyAttributeValue(element, attribute));
      if (attribute == "AXSubrole" && isSecureSubrole(r.attributes.back())) secure = true;
    }
    // A password's value is never asked of the application.
    for (const auto& attribute : unlessSecure)
      r.attributes.push_back(secure ? CopyResult{ax::kNoValue, std::nullopt} : ax.copyAttributeValue(element, attribute));
    r.actions = ax.copyActionNames(element);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace deskhand::platform
