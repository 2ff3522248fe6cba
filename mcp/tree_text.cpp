#include "mcp/tree_text.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "server/json_writer.h"

namespace deskhand::mcp {

using json = nlohmann::json;

namespace {

void appendNumber(const json& n, std::string& out) {
  if (n.is_number_integer() || n.is_number_unsigned()) {
    out += n.dump();
  } else if (n.is_number_float() && std::isfinite(n.get<double>())) {
    // Frames are in points; a tenth is as close as a click needs.
    const double v = std::round(n.get<double>() * 10) / 10;
    // A rounded value that is whole goes through an integer to lose its decimals; the rest use the
    // JSON writer, because std::to_string would print 12.3 as 12.300000.
    out += v == std::floor(v) ? std::to_string(static_cast<long long>(v)) : json(v).dump();
  } else {
    out += '?';
  }
}

// The strings of a list, between separators; quoted as JSON strings or as they are.
void appendStrings(const json& list, std::string_view separator, bool quoted, std::string& out) {
  bool first = true;
  for (const auto& item : list) {
    if (!item.is_string()) continue;
    if (!first) out += separator;
    if (quoted) {
      appendJsonString(item.get_ref<const std::string&>(), out);
    } else {
      out += item.get_ref<const std::string&>();
    }
    // Cleared only once a string has been written, so a skipped item leaves no stray separator at
    // the start.
    first = false;
  }
}

void appendNode(const json& node, std::string& out, std::size_t extraIndent = 0) {
  // Presence is tested first because operator[] on a const object must not be given a missing key.
  const json* depth = node.contains("depth") ? &node["depth"] : nullptr;
  // Only an unsigned number counts as a depth; a missing, negative or fractional one puts the line
  // at the left margin.
  const std::size_t indent = depth != nullptr && depth->is_number_unsigned() ? depth->get<std::size_t>() : 0;
  // Two spaces a level: depth 3 with one extra level gives 8. The cap of 100 levels keeps a very
  // deep tree from spending more than 200 spaces a line.
  out.append(std::min<std::size_t>(indent + extraIndent, 100) * 2, ' ');
  out += node.value("ref", "");
  out += ' ';
  out += node.value("role", "unknown");
  // Names and values are written as JSON strings, whose escapes keep a line break inside a name
  // from splitting the element's line.
  if (auto name = node.find("name"); name != node.end() && name->is_string()) {
    out += ' ';
    appendJsonString(name->get_ref<const std::string&>(), out);
  }
  if (auto value = node.find("value"); value != node.end() && value->is_string()) {
    out += " = ";
    appendJsonString(value->get_ref<const std::string&>(), out);
  }
  if (node.value("secure", false)) out += " secure";
  if (node.value("disabled", false)) out += " disabled";
  if (auto states = node.find("states"); states != node.end() && states->is_array())
    for (const auto& state : *states)
      if (state.is_string()) out += " " + state.get<std::string>();
  if (auto frame = node.find("frame"); frame != node.end() && frame->is_object()) {
    out += " @";
    // A missing coordinate is passed on as null and shows as a question mark, e.g. @?,80 60x24, so
    // the other numbers keep their places.
    appendNumber(frame->value("x", json()), out);
    out += ',';
    appendNumber(frame->value("y", json()), out);
    out += ' ';
    appendNumber(frame->value("w", json()), out);
    out += 'x';
    appendNumber(frame->value("h", json()), out);
  }
  if (auto actions = node.find("actions"); actions != node.end() && actions->is_array() && !actions->empty()) {
    out += " [";
    appendStrings(*actions, ", ", false, out);
    out += ']';
  }
  out += '\n';
}

// A cell that says nothing but its name and place: no value, states,
// actions or children. A row of them (a sheet's empty cells, a list's
// plain items) is told in one line.
struct PlainCell {
  long ref;
  double x, y, w, h;
};
std::optional<PlainCell> plainCell(const json& nodes, std::size_t i) {
  const json& node = nodes[i];
  if (!node.is_object() || node.value("role", "") != "cell" || node.contains("value") || node.contains("states") ||
      node.contains("actions") || node.value("secure", false) || node.value("disabled", false))
    return std::nullopt;
  if (auto name = node.find("name"); name != node.end() && !name->is_string()) return std::nullopt;
  if (i + 1 < nodes.size() && nodes[i + 1].is_object() && nodes[i + 1].value("depth", 0) > node.value("depth", 0))
    return std::nullopt;
  const std::string ref = node.value("ref", "");
  const json* frame = node.contains("frame") ? &node["frame"] : nullptr;
  if (ref.size() < 2 || ref[0] != 'e' || frame == nullptr || !frame->is_object()) return std::nullopt;
  long number = 0;
  for (std::size_t k = 1; k < ref.size(); ++k) {
    if (ref[k] < '0' || ref[k] > '9' || number > 1'000'000'000) return std::nullopt;
    number = number * 10 + (ref[k] - '0');
  }
  auto at = [frame](const char* key) {
    auto v = frame->find(key);
    return v != frame->end() && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
  };
  auto x = at("x"), y = at("y"), w = at("w"), h = at("h");
  if (!x || !y || !w || !h || !std::isfinite(*x + *y + *w + *h)) return std::nullopt;
  return PlainCell{number, *x, *y, *w, *h};
}

// Plain cells from `i` on that stand in one row, evenly, with refs that
// follow one another: how many (1 when the next does not continue it).
std::size_t cellRow(const json& nodes, std::size_t i) {
  auto first = plainCell(nodes, i);
  if (!first) return 1;
  const auto depth = nodes[i].value("depth", 0);
  std::size_t count = 1;
  double step = 0;
  for (std::size_t j = i + 1; j < nodes.size(); ++j) {
    auto next = plainCell(nodes, j);
    if (!next || nodes[j].value("depth", 0) != depth || next->ref != first->ref + static_cast<long>(count) ||
        next->y != first->y || next->w != first->w || next->h != first->h)
      break;
    const double gap = next->x - (first->x + step * static_cast<double>(count - 1));
    if (count == 1) step = gap;
    if (step <= 0 || gap != step) break;
    ++count;
  }
  return count;
}

constexpr std::size_t kRowOfCells = 4;  // fewer are told one a line

// A sheet's cell address, "C12": its column and row (columns counted from 1).
std::optional<std::pair<long, long>> address(const json& node) {
  auto name = node.find("name");
  if (name == node.end() || !name->is_string()) return std::nullopt;
  const std::string& text = name->get_ref<const std::string&>();
  long column = 0, row = 0;
  std::size_t k = 0;
  for (; k < text.size() && text[k] >= 'A' && text[k] <= 'Z' && column < 1'000'000; ++k) column = column * 26 + (text[k] - 'A' + 1);
  const std::size_t letters = k;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9' && row < 1'000'000'000; ++k) row = row * 10 + (text[k] - '0');
  if (letters == 0 || k == letters || k != text.size() || (k > letters && text[letters] == '0')) return std::nullopt;
  return std::pair{column, row};
}

// Whether the cells of a row are named by their addresses, one column after
// another: then the first and last name tell all of them.
bool addressed(const json& nodes, std::size_t i, std::size_t count) {
  auto first = address(nodes[i]);
  if (!first) return false;
  for (std::size_t k = 1; k < count; ++k) {
    auto next = address(nodes[i + k]);
    if (!next || next->second != first->second || next->first != first->first + static_cast<long>(k)) return false;
  }
  return true;
}

struct CellRow {
  std::size_t at, count;
};

// Rows of addressed cells that follow one another as a block does: the same
// columns, evenly below one another, refs following on.
std::vector<CellRow> cellBlock(const json& nodes, std::size_t i, std::size_t count) {
  std::vector<CellRow> rows{{i, count}};
  if (!addressed(nodes, i, count)) return rows;
  const auto top = plainCell(nodes, i);
  const auto depth = nodes[i].value("depth", 0);
  double down = 0;
  for (std::size_t j = i + count; j < nodes.size();) {
    if (nodes[j].value("depth", 0) != depth || cellRow(nodes, j) != count || !addressed(nodes, j, count)) break;
    auto start = plainCell(nodes, j);
    const auto& last = rows.back();
    auto lastStart = plainCell(nodes, last.at);
    if (!start || start->x != top->x || start->ref != plainCell(nodes, last.at + count - 1)->ref + 1 ||
        nodes[j + 1]["frame"]["x"] != nodes[i + 1]["frame"]["x"] ||
        address(nodes[j])->first != address(nodes[i])->first ||
        address(nodes[j])->second != address(nodes[last.at])->second + 1)
      break;
    const double gap = start->y - lastStart->y;
    if (rows.size() == 1) down = gap;
    if (down <= 0 || gap != down) break;
    rows.push_back({j, count});
    j += count;
  }
  return rows;
}

void appendCells(const json& nodes, const std::vector<CellRow>& rows, std::string& out) {
  const std::size_t i = rows.front().at, count = rows.front().count;
  const json& first = nodes[i];
  const json& last = nodes[rows.back().at + count - 1];
  const std::size_t indent = first["depth"].is_number_unsigned() ? first["depth"].get<std::size_t>() : 0;
  out.append(std::min<std::size_t>(indent, 100) * 2, ' ');
  out += first.value("ref", "") + ".." + last.value("ref", "") + ' ';
  if (rows.size() > 1) out += std::to_string(rows.size()) + "x";
  out += std::to_string(count) + " cells ";
  if (addressed(nodes, i, count)) {
    appendJsonString(first["name"].get_ref<const std::string&>(), out);
    out += "..";
    appendJsonString(last["name"].get_ref<const std::string&>(), out);
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0) out += ' ';
      const json& node = nodes[i + k];
      if (auto name = node.find("name"); name != node.end()) {
        appendJsonString(name->get_ref<const std::string&>(), out);
      } else {
        out += "-";
      }
    }
  }
  const json& frame = first["frame"];
  out += " @";
  appendNumber(frame["x"], out);
  out += ',';
  appendNumber(frame["y"], out);
  out += ' ';
  appendNumber(frame["w"], out);
  out += 'x';
  appendNumber(frame["h"], out);
  out += " each, ";
  appendNumber(json(nodes[i + 1]["frame"]["x"].get<double>() - frame["x"].get<double>()), out);
  out += " apart";
  if (rows.size() > 1) {
    out += ", rows ";
    appendNumber(json(nodes[rows[1].at]["frame"]["y"].get<double>() - frame["y"].get<double>()), out);
    out += " apart";
  }
  out += '\n';
}

}  // namespace

std::string treeText(const json& snapshot) {
  std::string out;
  if (auto nodes = snapshot.find("nodes"); nodes != snapshot.end() && nodes->is_array()) {
    for (std::size_t i = 0; i < nodes->size();) {
      const json& node = (*nodes)[i];
      if (!node.is_object()) {
        ++i;
        continue;
      }
      // A static text without text says nothing (a status bar's empty
      // fields); its place is in the JSON snapshot.
      if (node.value("role", "") == "statictext" && !node.contains("name") && !node.contains("value") &&
          !node.contains("actions") &&
          (i + 1 >= nodes->size() || (*nodes)[i + 1].value("depth", 0) <= node.value("depth", 0))) {
        ++i;
        continue;
      }
      const std::size_t row = cellRow(*nodes, i);
      if (row >= kRowOfCells) {
        const auto rows = cellBlock(*nodes, i, row);
        appendCells(*nodes, rows, out);
        i = rows.back().at + row;
      } else {
        appendNode(node, out);
        ++i;
      }
    }
    if (nodes->empty()) out += "(no elements)\n";
  }
  if (snapshot.value("truncated", false))
    out += "(truncated: more elements than shown; ask with a larger maxNodes or depth)\n";
  return out;
}

std::string foundText(const json& found) {
  std::string out;
  const json* matches = found.contains("matches") ? &found["matches"] : nullptr;
  if (matches == nullptr || !matches->is_array() || matches->empty()) out += "(nothing matches)\n";
  if (matches != nullptr && matches->is_array())
    for (const auto& node : *matches) {
      if (!node.is_object()) continue;
      if (auto path = node.find("path"); path != node.end() && path->is_array() && !path->empty()) {
        out += "in ";
        // The ancestors are quoted so that a name holding the separator stays readable, as in: in
        // "Main" > "Tools":
        appendStrings(*path, " > ", true, out);
        out += ":\n";
      }
      appendNode(node, out, 1);
    }
  if (found.value("more", false)) out += "(more match: ask with a larger limit or a narrower query)\n";
  if (found.value("truncated", false)) out += "(the window has more elements than were searched)\n";
  return out;
}

std::string waitedText(const json& waited) {
  std::string out;
  // A window is looked for first, so an answer holding both a window and an element tells only of
  // the window.
  if (auto w = waited.find("window"); w != waited.end() && w->is_object()) {
    out += "window " + w->value("id", std::string("?"));
    if (auto title = w->find("title"); title != w->end() && title->is_string()) {
      out += ' ';
      appendJsonString(title->get_ref<const std::string&>(), out);
    }
    out += " of " + w->value("app", std::string("the application")) + " is there";
  } else if (auto e = waited.find("element"); e != waited.end() && e->is_object()) {
    out += "found:\n";
    appendNode(*e, out, 1);
  } else {
    out += "done";
  }
  // Each branch above has written something, so back() has a character to read. After an element's
  // line, which ends in a line break, the note starts its own line; otherwise a space parts it
  // from the text.
  if (auto ms = waited.find("waitedMs"); ms != waited.end() && ms->is_number_integer())
    out += (out.back() == '\n' ? "" : " ") + std::string("(after ") + ms->dump() + " ms)";
  return out;
}

std::string observationText(const json& o) {
  if (!o.is_object()) return {};
  if (auto why = o.find("unavailable"); why != o.end() && why->is_string() && !o.contains("added"))
    return "(what changed is not known: " + why->get<std::string>() + ")";
  std::string out;
  auto list = [&](const char* key, const char* mark) {
    auto items = o.find(key);
    if (items == o.end() || !items->is_array()) return;
    for (const auto& node : *items) {
      if (!node.is_object()) continue;
      out += mark;
      appendNode(node, out);
    }
  };
  const std::string window = o.value("window", std::string("?"));
  if (o.value("closed", false)) out += "window " + window + " closed\n";
  list("added", "+ ");
  list("changed", "~ ");
  list("removed", "- ");
  if (auto counts = o.find("recreated"); counts != o.end() && counts->is_array())
    for (const auto& c : *counts) {
      if (!c.is_object()) continue;
      const std::string role = c.value("role", std::string("element"));
      const auto gone = c.value("removed", std::size_t{0}), came = c.value("added", std::size_t{0});
      out += gone == came ? "* " + std::to_string(came) + " " + role + " re-created\n"
                          : "* " + role + ": " + std::to_string(gone) + " removed, " + std::to_string(came) + " added\n";
    }
  if (auto focus = o.find("focus"); focus != o.end() && focus->is_object()) {
    out += "focus: ";
    appendNode(*focus, out);
  }
  if (auto opened = o.find("windowsOpened"); opened != o.end() && opened->is_array())
    for (const auto& w : *opened) {
      out += "window opened: " + w.value("id", std::string("?"));
      if (auto title = w.find("title"); title != w.end() && title->is_string()) {
        out += ' ';
        appendJsonString(title->get_ref<const std::string&>(), out);
      }
      out += " of " + w.value("app", std::string("the application")) + "\n";
    }
  if (auto closed = o.find("windowsClosed"); closed != o.end() && closed->is_array())
    for (const auto& id : *closed)
      if (id.is_string() && id.get<std::string>() != window) out += "window closed: " + id.get<std::string>() + "\n";
  if (!o.contains("added") && !o.contains("changed") && !o.contains("removed") && !o.contains("recreated") &&
      !o.value("closed", false))
    out += "no element of window " + window + " changed" +
           (o.contains("observedMs") && o["observedMs"].is_number_integer()
                ? " in the " + o["observedMs"].dump() + " ms after the action"
                : std::string()) +
           "\n";
  if (o.contains("settled") && !o.value("settled", true))
    out += o.contains("observedMs") && o["observedMs"].is_number_integer()
               ? "(the application was still changing when the window was read, " + o["observedMs"].dump() +
                     " ms after the action: what it changed later is not told)\n"
               : "(the application was still changing when the window was read)\n";
  if (o.value("typedPending", false))
    out += "(the typed text was not all in its field 1.5 s after the keys: it may still be arriving; read the field "
           "before typing again)\n";
  if (o.value("partial", false)) out += "(the window is larger than was compared)\n";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The heading is written even when there are no marks, and the elements are set one level in
// beneath it.
std::string marksText(const json& marks) {
  std::string out = "marks:\n";
  if (!marks.is_array() || marks.empty()) out += "(no elements marked)\n";
  if (marks.is_array())
    for (const auto& mark : marks)
      if (mark.is_object()) appendNode(mark, out, 1);
  return out;
}

}  // namespace deskhand::mcp
