#pragma once
// Names for fields that have none of their own: toolkits lay a form out as
// a label beside (or above) each field, and where the application did not
// link the two (no labelled-by relation), the label is known by its place.
// A name a field only borrowed is none of its own: toolkits name a combo
// box after its current choice (GTK, Qt), and a field inside a titled group
// after the group (Qt's group boxes label every field in them).
#include "axtree/tree_walk.h"

namespace deskhand {

// Names each field of a states walk's nodes (text fields, pop-up buttons,
// combo boxes, incrementors, sliders):
// - a combo box or pop-up button named after its choice has that as its
//   value, and the name of what labels it by relation, if any;
// - a field without a name of its own (none, or its group's) takes the name
//   of the static text that labels it by layout: a sibling on the same row
//   ending left of it, else one just above it; each label names one field at
//   most, the nearest. One that no label names keeps its group's.
// Nodes need their frames.
void nameFieldsByLayout(WalkResult& walk);

}  // namespace deskhand
