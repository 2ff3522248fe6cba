/*
 * Reads the monitor layout and the desktop scale from the X server afresh on each call, with
 * nothing cached. X11Screens builds its answers on monitors, which returns at least one entry with
 * the primary in front. The id it puts in a screen's description is the one displayBounds looks
 * up.
 */
#include "platform/x11/x11_screens.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>

namespace deskhand::x11 {

std::vector<Monitor> monitors(Connection& x) {
  std::vector<Monitor> out;
  if (x.alive() && x.hasExtension(&xcb_randr_id)) {
    auto reply = await(x.get(), xcb_randr_get_monitors(x.get(), x.root(), 1), xcb_randr_get_monitors_reply);
    if (reply) {
      // All the name requests are sent before the first reply is awaited, so several monitors cost
      // about one round trip instead of one each.
      std::vector<std::pair<Monitor, xcb_get_atom_name_cookie_t>> pending;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        Monitor m;
        m.id = xcb_randr_monitor_info_outputs_length(info) > 0 ? *xcb_randr_monitor_info_outputs(info) : info->name;
        m.frame = {static_cast<double>(info->x), static_cast<double>(info->y), static_cast<double>(info->width),
                   static_cast<double>(info->height)};
        m.primary = info->primary != 0;
        pending.emplace_back(m, xcb_get_atom_name(x.get(), info->name));
      }
      for (auto& [m, cookie] : pending) {
        if (auto name = await(x.get(), cookie, xcb_get_atom_name_reply))
          m.name.assign(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        out.push_back(std::move(m));
      }
    }
  }
  // Callers use front() unchecked, so the list must not be empty; the root window serves as the id
  // here.
  if (out.empty()) {
    const xcb_screen_t& s = x.screen();
    out.push_back(Monitor{x.root(), "screen", {0, 0, static_cast<double>(s.width_in_pixels),
                                               static_cast<double>(s.height_in_pixels)}, true});
  }
  // Stable, so the other monitors keep the server's order.
  std::stable_partition(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  // Without a primary the first monitor stands in for it.
  if (!out.front().primary) out.front().primary = true;
  return out;
}

// Scans the resource text line by line and takes the first usable Xft.dpi: 144 gives 1.5, 192
// gives 2.
double resourceScale(Connection& x) {
  auto p = awaitProperty(x, requestProperty(x, x.root(), XCB_ATOM_RESOURCE_MANAGER, 1 << 16));
  if (!p) return 1;
  const std::string& text = p->bytes;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    double dpi = std::strtod(line.c_str() + 8, nullptr);
    // Accepts scales from 1 to 8. Text that is no number parses as 0 and is passed over like any
    // value out of range, and the search goes on.
    if (dpi >= 96 && dpi <= 96 * 8) return dpi / 96;
  }
  return 1;
}

platform::DisplayId X11Screens::mainDisplayId() {
  if (x_ == nullptr) return 0;
  return monitors(*x_).front().id;
}

std::vector<platform::Screen> X11Screens::screens() {
  std::vector<platform::Screen> out;
  if (x_ == nullptr) return out;
  // X resources hold one value for the whole desktop, so each monitor gets the same scale.
  const double scale = resourceScale(*x_);
  for (const Monitor& m : monitors(*x_)) {
    platform::Screen s;
    s.deviceDescription = platform::Value::dict({{"NSScreenNumber", platform::Value::numeric(m.id)}});
    s.localizedName = m.name;
    s.backingScaleFactor = scale;
    out.push_back(std::move(s));
  }
  return out;
}

platform::Rect X11Screens::displayBounds(platform::DisplayId id) {
  if (x_ == nullptr) return {};
  for (const Monitor& m : monitors(*x_))
    if (m.id == id) return m.frame;
  // An unknown id, such as that of a monitor since unplugged, gives a default rectangle.
  return {};
}

}  // namespace deskhand::x11
