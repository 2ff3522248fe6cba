#pragma once
// Names for fields that have none of their own: toolkits lay a form out as
// a label beside (or above) each field, and where the application did not
// link the two (no labelled-by relation), the label is known by its place.
#include <nlohmann/json.hpp>

namespace deskhand {

// Gives each unnamed field of a walk's nodes (text fields, pop-up buttons,
// combo boxes, incrementors, sliders) the name of the static text that
// labels it by layout: a sibling on the same row ending left of it, else one
// just above it; each label names one field at most, the nearest. Nodes
// need their frames.
void nameFieldsByLayout(nlohmann::json& nodes);

}  // namespace deskhand
