#include "mcp/tree_text.h"

#include <cmath>
#include <string_view>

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
    first = false;
  }
}

void appendNode(const json& node, std::string& out, std::size_t extraIndent = 0) {
  const json* depth = node.contains("depth") ? &node["depth"] : nullptr;
  const std::size_t indent = depth != nullptr && depth->is_number_unsigned() ? depth->get<std::size_t>() : 0;
  out.append(std::min<std::size_t>(indent + extraIndent, 100) * 2, ' ');
  out += node.value("ref", "");
  out += ' ';
  out += node.value("role", "unknown");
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

}  // namespace

std::string treeText(const json& snapshot) {
  std::string out;
  if (auto nodes = snapshot.find("nodes"); nodes != snapshot.end() && nodes->is_array()) {
    for (const auto& node : *nodes)
      if (node.is_object()) appendNode(node, out);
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
    out += "no element of window " + window + " changed\n";
  if (o.contains("settled") && !o.value("settled", true)) out += "(the application was still changing after 1 s)\n";
  if (o.value("partial", false)) out += "(the window is larger than was compared)\n";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string marksText(const json& marks) {
  std::string out = "marks:\n";
  if (!marks.is_array() || marks.empty()) out += "(no elements marked)\n";
  if (marks.is_array())
    for (const auto& mark : marks)
      if (mark.is_object()) appendNode(mark, out, 1);
  return out;
}

}  // namespace deskhand::mcp
