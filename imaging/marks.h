#pragma once
// Outlining parts of a picture and labelling them, for "set of marks"
// screenshots: a model that reads images names what it sees by its label.
#include <optional>
#include <string>
#include <vector>

#include "imaging/image_ops.h"

namespace deskhand {

struct Mark {
  PixelRect box;      // in the picture's pixels; may reach past its edges
  std::string label;  // short text drawn at the box's corner
};

// A copy of the image with each box outlined and labelled, in the order
// given (later marks over earlier ones). Boxes are outlined where they lie
// inside the picture; a label is kept wholly inside it. Absent when the
// copy cannot be made.
std::optional<platform::Image> withMarks(const platform::Image& image, const std::vector<Mark>& marks);

}  // namespace deskhand
