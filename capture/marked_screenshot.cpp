/*
 * Combines a window's element tree with its picture: it reads the tree, captures the window, maps
 * each visible element's frame from screen points to picture pixels, and draws the outlines. The
 * refs drawn on the picture and those in the answer's list come from the same pass over the nodes,
 * so they agree. Encoding is left to the code that answers plain screenshots.
 */
#include "capture/marked_screenshot.h"

#include <algorithm>
#include <cmath>

#include "axtree/tree_walk.h"
#include "axtree/window_views.h"
#include "capture/screenshot.h"
#include "imaging/marks.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"

namespace deskhand {

using json = nlohmann::json;

namespace {

std::optional<platform::Rect> frameOf(const json& node) {
  const json* frame = readObject(node, "frame");
  return frame != nullptr ? readRect(*frame) : std::nullopt;
}

// Strict comparisons: rectangles that merely share an edge do not overlap.
bool overlaps(const platform::Rect& a, const platform::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

json markedScreenshot(Context& context, const json& params) {
  allowOnly(params, {"window", "maxWidth", "depth", "maxNodes"}, "markedScreenshot");
  const std::uint32_t window = requireWindowId(params);
  const double maxWidth = boundedNumber(params, "maxWidth", 1, 16384, 1280);
  json view{{"window", std::to_string(window)},
            {"depth", boundedNumber(params, "depth", 0, 1000, 25)},
            {"maxNodes", boundedNumber(params, "maxNodes", 1, kWalkNodeCeiling, 400)}};

  // The tree first: what is outlined is where the elements were when read,
  // and the picture is taken right after.
  json tree = snapshot(context, view);
  // No region is passed, so the frame that comes back is the whole window, and its size can serve
  // as the scale below.
  CapturedPicture shot = capturePicture(context, json{{"window", std::to_string(window)}, {"maxWidth", maxWidth}});
  const platform::Rect& at = shot.frame;
  if (!(at.width > 0) || !(at.height > 0)) throw HelperError("failed", "the window's picture is empty");
  // Pixels per point, taken from the picture really delivered, so it covers both the display's
  // scale and the reduction to maxWidth.
  const double sx = static_cast<double>(shot.picture.width) / at.width;
  const double sy = static_cast<double>(shot.picture.height) / at.height;

  std::vector<Mark> marks;
  json listed = json::array();
  for (const json& node : tree["nodes"]) {
    auto frame = frameOf(node);
    if (!frame || !(frame->width > 0) || !(frame->height > 0) || !overlaps(*frame, at)) continue;
    // Rounded outward so the outline never cuts into the element. At 1.6 pixels per point, an
    // element 10 points in and 33 wide spans 16 to 68.8, which becomes left 16, right 69, width
    // 53.
    const double left = std::floor((frame->x - at.x) * sx), top = std::floor((frame->y - at.y) * sy);
    const double right = std::ceil((frame->x + frame->width - at.x) * sx);
    const double bottom = std::ceil((frame->y + frame->height - at.y) * sy);
    const std::string ref = node.value("ref", std::string());
    marks.push_back({{saturatingInt64(left), saturatingInt64(top), saturatingInt64(right - left),
                      saturatingInt64(bottom - top)},
                     ref});
    json mark{{"ref", ref}, {"role", node.value("role", std::string())}, {"frame", node["frame"]}};
    if (auto name = node.find("name"); name != node.end()) mark["name"] = *name;
    listed.push_back(std::move(mark));
  }

  auto drawn = withMarks(shot.picture, marks);
  if (!drawn) throw HelperError("failed", "could not draw the marks on the screenshot");
  shot.picture = std::move(*drawn);
  json out = screenshotAnswer(shot);
  out["marks"] = std::move(listed);
  // Tells the caller that the tree was cut short, so elements may be visible without a mark.
  out["truncated"] = tree.value("truncated", false);
  return out;
}

}  // namespace deskhand
