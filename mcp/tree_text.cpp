#include "mcp/tree_text.h"

#include <cmath>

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

void appendNode(const json& node, std::string& out) {
  const json* depth = node.contains("depth") ? &node["depth"] : nullptr;
  const std::size_t indent = depth != nullptr && depth->is_number_unsigned() ? depth->get<std::size_t>() : 0;
  out.append(std::min<std::size_t>(indent, 100) * 2, ' ');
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
    bool first = true;
    for (const auto& a : *actions) {
      if (!a.is_string()) continue;
      if (!first) out += ", ";
      out += a.get_ref<const std::string&>();
      first = false;
    }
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

}  // namespace deskhand::mcp
