#pragma once
#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The method `markedScreenshot`: a window's screenshot with the frame of
// every element its snapshot shows outlined and labelled with the element's
// stable ref, and those elements listed, so a model that reads the picture
// can act on what it sees by ref.
nlohmann::json markedScreenshot(Context& context, const nlohmann::json& params);

}  // namespace deskhand
