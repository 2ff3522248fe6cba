#pragma once
#include <nlohmann/json.hpp>

#include "platform/screen_capture.h"
#include "vocabulary/context.h"

namespace deskhand {

// A captured picture and the screen rectangle it shows, in global points.
struct CapturedPicture {
  platform::Image picture;
  platform::Rect frame;
};

// The capture the method `screenshot` makes, before it is encoded.
CapturedPicture capturePicture(Context& context, const nlohmann::json& params);

// The method's answer for a picture: the JPEG, its pixel size and its frame.
nlohmann::json screenshotAnswer(const CapturedPicture& shot);

// The method `screenshot`: a JPEG of a display, a window or a region of
// either, with its pixel size and the screen rectangle it shows.
nlohmann::json screenshot(Context& context, const nlohmann::json& params);

}  // namespace deskhand
