#include "platform/atspi/atspi_managed.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace deskhand::atspi {

namespace {

constexpr const char* kTable = "org.a11y.atspi.Table";
constexpr const char* kNull = "/org/a11y/atspi/null";

std::optional<ObjectRef> readRef(sd_bus_message* m) {
  const char* name = nullptr;
  const char* path = nullptr;
  if (m == nullptr || sd_bus_message_read(m, "(so)", &name, &path) <= 0 || name == nullptr || path == nullptr)
    return std::nullopt;
  if (std::string_view(path) == kNull) return std::nullopt;
  return ObjectRef{name, path};
}

std::optional<std::int32_t> readInt(sd_bus_message* m) {
  std::int32_t v = 0;
  if (m == nullptr || sd_bus_message_read(m, "i", &v) <= 0) return std::nullopt;
  return v;
}

struct Cell {
  std::int32_t row = -1, column = -1;
};

// The row and column of the cell under a point of the object, when a cell
// of it is there (a header is not a cell).
std::optional<Cell> cellAt(Application& app, Connection& connection, const std::string& table, int x, int y) {
  std::optional<Cell> cell;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  const std::string& dest = app.busName();
  batch.call(dest, table, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
             [x, y](sd_bus_message* m) { return sd_bus_message_append(m, "iiu", x, y, 0u); },
             [&](sd_bus_message* r, CallError) {
               auto hit = readRef(r);
               if (!hit || hit->name != dest || hit->path == table) return;
               batch.call(dest, hit->path, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr,
                          [&](sd_bus_message* r2, CallError) {
                            auto index = readInt(r2);
                            if (!index || *index < 0) return;
                            auto at = std::make_shared<Cell>();
                            auto ask = [&, at](const char* member, std::int32_t* into) {
                              batch.call(dest, table, kTable, member,
                                         [i = *index](sd_bus_message* m) { return sd_bus_message_append(m, "i", i); },
                                         [&, at, into](sd_bus_message* r3, CallError) {
                                           if (auto v = readInt(r3)) *into = *v;
                                           if (at->row >= 0 && at->column >= 0) cell = *at;
                                         });
                            };
                            ask("GetRowAtIndex", &at->row);
                            ask("GetColumnAtIndex", &at->column);
                          });
             });
  batch.run();
  return cell;
}

std::optional<platform::Rect> extentsOf(Application& app, Connection& connection, const std::string& path) {
  std::optional<platform::Rect> out;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), path, "org.a11y.atspi.Component", "GetExtents",
             [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
             [&out](sd_bus_message* r, CallError) {
               std::int32_t x = 0, y = 0, w = 0, h = 0;
               if (r == nullptr || sd_bus_message_read(r, "(iiii)", &x, &y, &w, &h) < 0) return;
               if (x == INT_MIN || y == INT_MIN || w <= 0 || h <= 0) return;
               out = platform::Rect{double(x), double(y), double(w), double(h)};
             });
  batch.run();
  return out;
}

// The first cell found probing from a corner of the area inward, a few
// steps along its edge (a header may sit there).
std::optional<Cell> probe(Application& app, Connection& connection, const std::string& table, int x, int y, int dy) {
  for (int step = 0; step < 8; ++step)
    if (auto cell = cellAt(app, connection, table, x, y + step * dy)) return cell;
  return std::nullopt;
}

ManagedChildren byIndex(Application& app, Connection& connection, const std::string& path, std::int32_t count,
                        std::size_t cap) {
  ManagedChildren out;
  // A count that could not be read (-1) is asked as far as the cap: the
  // indices past the end answer nothing and are left out.
  const std::size_t n = count < 0 ? cap : std::min(static_cast<std::size_t>(count), cap);
  std::vector<std::optional<ObjectRef>> slots(n);
  bool answered = n == 0;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  for (std::size_t i = 0; i < n; ++i)
    batch.call(app.busName(), path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
               [i](sd_bus_message* m) { return sd_bus_message_append(m, "i", static_cast<std::int32_t>(i)); },
               [&slot = slots[i], &answered](sd_bus_message* r, CallError) {
                 if (r != nullptr) answered = true;
                 slot = readRef(r);
               });
  batch.run();
  for (std::size_t i = 0; i < n; ++i)
    if (slots[i]) {
      out.refs.push_back(std::move(*slots[i]));
      out.indices.push_back(static_cast<std::int64_t>(i));
    }
  out.partial = count > static_cast<std::int32_t>(n);
  out.read = answered;
  return out;
}

}  // namespace

ManagedChildren managedChildren(Application& app, Connection& connection, const std::string& path, const Node& node,
                                std::size_t cap) {
  if (node.childCount >= 0 && static_cast<std::size_t>(node.childCount) <= cap)
    return byIndex(app, connection, path, node.childCount, cap);
  if (!node.implements(kTable) || !node.implements("org.a11y.atspi.Component"))
    return byIndex(app, connection, path, node.childCount, cap);

  ManagedChildren out;
  auto area = extentsOf(app, connection, path);
  if (!area) {
    // Nowhere on screen: nothing of it shows.
    out.read = true;
    out.partial = node.childCount != 0;
    return out;
  }
  const int left = static_cast<int>(area->x) + 2, top = static_cast<int>(area->y) + 2;
  const int right = static_cast<int>(area->x + area->width) - 3, bottom = static_cast<int>(area->y + area->height) - 3;
  const int step = std::max(4, static_cast<int>(area->height) / 24);
  auto first = probe(app, connection, path, left, top, step);
  auto last = probe(app, connection, path, right, bottom, -step);
  // No cell under its area: none shows (an empty list has its headers
  // alone).
  if (!first || !last || last->row < first->row || last->column < first->column) {
    out.read = true;
    return out;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  for (std::int32_t r = first->row; r <= last->row && cells.size() < cap; ++r)
    for (std::int32_t c = first->column; c <= last->column && cells.size() < cap; ++c) cells.emplace_back(r, c);
  const auto all = static_cast<std::int64_t>(last->row - first->row + 1) * (last->column - first->column + 1);
  out.partial = all > static_cast<std::int64_t>(cells.size());
  std::vector<std::optional<ObjectRef>> slots(cells.size());
  std::vector<std::int64_t> indices(cells.size(), -1);
  Batch batch(connection, app.timeout(), &app.responsiveness());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    auto at = [rc = cells[i]](sd_bus_message* m) { return sd_bus_message_append(m, "ii", rc.first, rc.second); };
    batch.call(app.busName(), path, kTable, "GetAccessibleAt", at,
               [&slot = slots[i]](sd_bus_message* r, CallError) { slot = readRef(r); });
    batch.call(app.busName(), path, kTable, "GetIndexAt", at, [&index = indices[i]](sd_bus_message* r, CallError) {
      if (auto v = readInt(r)) index = *v;
    });
  }
  batch.run();
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (slots[i]) {
      out.refs.push_back(std::move(*slots[i]));
      out.indices.push_back(indices[i]);
    }
  out.read = true;
  return out;
}

}  // namespace deskhand::atspi
