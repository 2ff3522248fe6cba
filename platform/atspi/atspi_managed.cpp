#include "platform/atspi/atspi_managed.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_set>

namespace deskhand::atspi {

namespace {

constexpr const char* kTable = "org.a11y.atspi.Table";
// AT-SPI's way of saying "no object": a valid reply that refers to nothing.
constexpr const char* kNull = "/org/a11y/atspi/null";

// Absent for a failed call (null message), a reply of another shape, and the null object alike, so
// callers that must tell these apart look at the message themselves, as `byIndex` does.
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

// -1 marks a half not answered yet; a cell counts only when both halves are 0 or more.
struct Cell {
  std::int32_t row = -1, column = -1;
};

// The row and column of the cell under a point of the object, when a cell
// of it is there (a header is not a cell).
std::optional<Cell> cellAt(Application& app, Connection& connection, const std::string& table, int x, int y) {
  std::optional<Cell> cell;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  const std::string& dest = app.busName();
  // A chain of calls on one batch: the object under the point, then its index in its parent, then
  // the row and column for that index. Each callback queues the next call while the batch runs.
  batch.call(dest, table, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
             [x, y](sd_bus_message* m) { return sd_bus_message_append(m, "iiu", x, y, 0u); },
             [&](sd_bus_message* r, CallError) {
               auto hit = readRef(r);
               // The table itself, or an object of another bus name, has no index that this table
               // could turn into a row and column.
               if (!hit || hit->name != dest || hit->path == table) return;
               batch.call(dest, hit->path, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr,
                          [&](sd_bus_message* r2, CallError) {
                            auto index = readInt(r2);
                            if (!index || *index < 0) return;
                            // Shared by the two answers below, which arrive after this callback
                            // has returned.
                            auto at = std::make_shared<Cell>();
                            auto ask = [&, at](const char* member, std::int32_t* into) {
                              batch.call(dest, table, kTable, member,
                                         [i = *index](sd_bus_message* m) { return sd_bus_message_append(m, "i", i); },
                                         [&, at, into](sd_bus_message* r3, CallError) {
                                           if (auto v = readInt(r3)) *into = *v;
                                           // The answers may come in either order: row 2 alone
                                           // leaves {2, -1} and no cell; column 1 then completes
                                           // {2, 1}.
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
  // Each try is a batch of its own, waited for before the next; from y = 102 with a step of 25 the
  // last try is at 277.
  for (int step = 0; step < 8; ++step)
    if (auto cell = cellAt(app, connection, table, x, y + step * dy)) return cell;
  return std::nullopt;
}

std::optional<std::int32_t> tableCount(Application& app, Connection& connection, const std::string& table,
                                       const char* property) {
  std::optional<std::int32_t> out;
  Batch batch(connection, app.timeout(), &app.responsiveness());
  batch.call(app.busName(), table, kProperties, "Get",
             [property](sd_bus_message* m) { return sd_bus_message_append(m, "ss", kTable, property); },
             [&out](sd_bus_message* r, CallError) {
               std::int32_t v = 0;
               if (readVariant(r, "i", &v) && v >= 0) out = v;
             });
  batch.run();
  return out;
}

// Where a row of a table is: the extents of the first of its first few
// cells that has area (a hidden column's cells have none).
std::optional<platform::Rect> rowPlace(Application& app, Connection& connection, const std::string& table,
                                       std::int32_t row, std::int32_t columns) {
  constexpr std::int32_t kTried = 4;
  std::vector<std::optional<platform::Rect>> places(static_cast<std::size_t>(std::min(columns, kTried)));
  Batch batch(connection, app.timeout(), &app.responsiveness());
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(places.size()); ++c)
    batch.call(app.busName(), table, kTable, "GetAccessibleAt",
               [row, c](sd_bus_message* m) { return sd_bus_message_append(m, "ii", row, c); },
               [&, slot = &places[static_cast<std::size_t>(c)]](sd_bus_message* r, CallError) {
                 auto cell = readRef(r);
                 if (!cell || cell->name != app.busName()) return;
                 batch.call(app.busName(), cell->path, "org.a11y.atspi.Component", "GetExtents",
                            [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); },
                            [slot](sd_bus_message* r2, CallError) {
                              std::int32_t x = 0, y = 0, w = 0, h = 0;
                              if (r2 == nullptr || sd_bus_message_read(r2, "(iiii)", &x, &y, &w, &h) < 0) return;
                              if (x == INT_MIN || y == INT_MIN || w <= 0 || h <= 0) return;
                              *slot = platform::Rect{double(x), double(y), double(w), double(h)};
                            });
               });
  batch.run();
  for (auto& p : places)
    if (p) return p;
  return std::nullopt;
}

// The first and last rows of a table that lie within its area, found by
// where its rows are (rows go down the view in order): for a toolkit whose
// hit tests find no cell (Qt 5's table views answer none). A few dozen
// round trips, whatever the number of rows.
std::optional<std::pair<std::int32_t, std::int32_t>> rowsWithin(Application& app, Connection& connection,
                                                                const std::string& table, const platform::Rect& area,
                                                                std::int32_t rows, std::int32_t columns) {
  if (rows <= 0 || columns <= 0) return std::nullopt;
  const double top = area.y, bottom = area.y + area.height;
  // The first row that ends below the area's top…
  std::int32_t lo = 0, hi = rows;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    auto place = rowPlace(app, connection, table, mid, columns);
    if (place && place->y + place->height > top) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const std::int32_t first = lo;
  if (first >= rows) return std::nullopt;
  auto firstPlace = rowPlace(app, connection, table, first, columns);
  if (!firstPlace || firstPlace->y >= bottom) return std::nullopt;
  // …and the last that starts above its bottom.
  lo = first;
  hi = rows - 1;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo + 1) / 2;
    auto place = rowPlace(app, connection, table, mid, columns);
    if (place && place->y < bottom) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return std::make_pair(first, lo);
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
  if (!first || !last) {
    // No cell found where one was looked for: found by where the rows are,
    // every column of them.
    auto rows = tableCount(app, connection, path, "NRows");
    auto columns = tableCount(app, connection, path, "NColumns");
    if (rows && columns)
      if (auto within = rowsWithin(app, connection, path, *area, *rows, *columns)) {
        first = Cell{within->first, 0};
        last = Cell{within->second, *columns - 1};
      }
  }
  // No cell under its area: none shows (an empty list has its headers
  // alone).
  if (!first || !last || last->row < first->row || last->column < first->column) {
    out.read = true;
    return out;
  }
  // Row by row, each row's header first, the columns' headers before
  // them all; a header is -1 in its coordinate.
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  for (std::int32_t c = first->column; c <= last->column && cells.size() < cap; ++c) cells.emplace_back(-1, c);
  for (std::int32_t r = first->row; r <= last->row && cells.size() < cap; ++r) {
    cells.emplace_back(r, -1);
    for (std::int32_t c = first->column; c <= last->column && cells.size() < cap; ++c) cells.emplace_back(r, c);
  }
  const auto all = static_cast<std::int64_t>(last->row - first->row + 2) * (last->column - first->column + 2) - 1;
  out.partial = all > static_cast<std::int64_t>(cells.size());
  std::vector<std::optional<ObjectRef>> slots(cells.size());
  std::vector<std::int64_t> indices(cells.size(), -1);
  Batch batch(connection, app.timeout(), &app.responsiveness());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto [row, column] = cells[i];
    if (row < 0 || column < 0) {
      // A header: what its table calls it, and where it stands among the children.
      const bool forColumn = row < 0;
      batch.call(app.busName(), path, kTable, forColumn ? "GetColumnHeader" : "GetRowHeader",
                 [n = forColumn ? column : row](sd_bus_message* m) { return sd_bus_message_append(m, "i", n); },
                 [&, i](sd_bus_message* r, CallError) {
                   slots[i] = readRef(r);
                   if (!slots[i] || slots[i]->name != app.busName() || slots[i]->path == path) {
                     slots[i].reset();
                     return;
                   }
                   batch.call(app.busName(), slots[i]->path, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr,
                              [&index = indices[i]](sd_bus_message* r2, CallError) {
                                if (auto v = readInt(r2)) index = *v;
                              });
                 });
      continue;
    }
    auto at = [row, column](sd_bus_message* m) { return sd_bus_message_append(m, "ii", row, column); };
    batch.call(app.busName(), path, kTable, "GetAccessibleAt", at,
               [&slot = slots[i]](sd_bus_message* r, CallError) { slot = readRef(r); });
    batch.call(app.busName(), path, kTable, "GetIndexAt", at, [&index = indices[i]](sd_bus_message* r, CallError) {
      if (auto v = readInt(r)) index = *v;
    });
  }
  batch.run();
  // A toolkit may name one header for every row, or a cell for a header.
  std::unordered_set<std::string> listed;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (slots[i] && listed.insert(slots[i]->path).second) {
      out.refs.push_back(std::move(*slots[i]));
      out.indices.push_back(indices[i]);
    }
  out.read = true;
  return out;
}

}  // namespace deskhand::atspi
