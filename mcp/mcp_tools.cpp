#include "mcp/mcp_tools.h"

#include <array>
#include <cmath>

#include "mcp/tree_text.h"
#include "methods/dispatch.h"
#include "server/json_writer.h"
#include "vocabulary/helper_error.h"

namespace deskhand::mcp {

using json = nlohmann::json;

namespace {

// How a tool's arguments become its method's parameters.
enum class Shape : std::uint8_t {
  Same,   // the arguments are the parameters
  Event,  // "window" and "foreground" stay; the rest is the input event
};

// How the method's answer is shown.
enum class Answer : std::uint8_t {
  Json,   // its JSON, as text and as structured content
  Image,  // a screenshot: the picture, and what it shows as text
  Tree,   // a snapshot: compact text, and the nodes as structured content
  Done,   // an empty answer: "done"
};

struct Hints {
  bool readOnly, destructive, idempotent;
};

struct Tool {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  std::string_view schema;  // JSON Schema of the arguments
  Hints hints;
  std::string_view method;
  Shape shape;
  Answer answer;
  std::string_view eventType = {};  // Shape::Event
  std::string_view listKey = {};    // an answer that is a list is given under this key
};

// Where input goes, shared by every input tool.
#define DH_TARGET                                                                                                   \
  R"("window":{"type":"string","description":"Id of the window whose application receives the input (from list_windows). Without foreground, the input goes to that application only, in the background, without moving the pointer or raising the window; where that is not possible the call fails with needs_foreground."},)" \
  R"("foreground":{"type":"boolean","description":"Activate the window's application first and send the input like a person's hardware input (the default when no window is given)."})"
#define DH_MODIFIERS \
  R"("modifiers":{"type":"array","items":{"type":"string","enum":["cmd","win","meta","ctrl","alt","option","shift"]},"description":"Modifier keys held during the event."},)"

constexpr std::array kTools{
    Tool{"list_windows", "List windows",
         "Lists the ordinary windows of the running applications, front to back, with each window's id (used by "
         "screenshot, snapshot and the input tools), owning process id, application name, frame in global screen "
         "points (origin at the top-left of the main display), and whether it is minimized, on screen and focused.",
         R"({"type":"object","properties":{"pid":{"type":"integer","description":"Only this process's windows."}},"additionalProperties":false})",
         {true, false, true}, "windows", Shape::Same, Answer::Json, {}, "windows"},
    Tool{"list_apps", "List applications",
         "Lists the running regular applications: name, id, process id, and which one is active.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "apps", Shape::Same,
         Answer::Json, {}, "apps"},
    Tool{"list_displays", "List displays",
         "Lists the displays: id (for screenshot), name, frame in global points, scale (pixels per point), and "
         "which is the main one.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "displays",
         Shape::Same, Answer::Json, {}, "displays"},
    Tool{"screenshot", "Take a screenshot",
         "Captures a window, a display (the main one by default) or a region of it as a JPEG image. The text "
         "beside the image gives the frame it shows in global points and its scale (image pixels per point): "
         "a pixel (px, py) of the image is at global point (frame.x + px / scale, frame.y + py / scale).",
         R"({"type":"object","properties":{)"
         R"("window":{"type":"string","description":"Id of a window to capture alone (from list_windows)."},)"
         R"("display":{"type":"string","description":"Id of a display to capture (from list_displays)."},)"
         R"("region":{"type":"object","description":"Part to capture, in global points.","properties":{"x":{"type":"number"},"y":{"type":"number"},"w":{"type":"number"},"h":{"type":"number"}},"required":["x","y","w","h"]},)"
         R"("maxWidth":{"type":"integer","minimum":1,"description":"Largest image width in pixels (default 1280)."}},"additionalProperties":false})",
         {true, false, false}, "screenshot", Shape::Same, Answer::Image},
    Tool{"snapshot", "Read a window's accessibility tree",
         "Reads the accessibility tree of a window as one line per element, indented by depth: its ref, role, "
         "\"name\", = \"value\", states (secure, disabled), @x,y wxh frame in global points, and [actions]. Use a "
         "ref with element_action. Each snapshot replaces the window's refs: take a new one after the window "
         "changes. Cheaper and more exact than a screenshot for finding buttons, fields and text.",
         R"({"type":"object","properties":{)"
         R"("window":{"type":"string","description":"Id of the window (from list_windows)."},)"
         R"("depth":{"type":"integer","minimum":0,"description":"Levels below the window to read (default 25)."},)"
         R"("maxNodes":{"type":"integer","minimum":1,"description":"Most elements to list (default 400)."}},"required":["window"],"additionalProperties":false})",
         {true, false, false}, "axTree", Shape::Same, Answer::Tree},
    Tool{"element_action", "Act on an element",
         "Acts on an element of the latest snapshot by its ref: press it (buttons, links, check boxes, menu "
         "items), open its menu, focus it, set its value (text fields, sliders), expand or collapse it, or scroll "
         "it into view. Works in the background, without moving the pointer. Fails when the application did not "
         "do it.",
         R"({"type":"object","properties":{)"
         R"("ref":{"type":"string","description":"An element's ref from the latest snapshot of its window, e.g. w4127.3."},)"
         R"("action":{"type":"string","enum":["press","showMenu","focus","setValue","expand","collapse","scrollIntoView"]},)"
         R"("value":{"type":"string","description":"The value setValue writes."}},"required":["ref","action"],"additionalProperties":false})",
         {false, true, false}, "axAction", Shape::Same, Answer::Done},
    Tool{"click", "Click",
         "Clicks at a point in global screen points (from a snapshot's frames or a screenshot).",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)"
         R"("button":{"type":"string","enum":["left","right","middle"],"description":"Default left."},)"
         R"("count":{"type":"integer","minimum":1,"maximum":100,"description":"2 for a double click."},)" DH_MODIFIERS
         DH_TARGET R"(},"required":["x","y"],"additionalProperties":false})",
         {false, true, false}, "input", Shape::Event, Answer::Done, "click"},
    Tool{"move_pointer", "Move the pointer", "Moves the pointer to a point in global screen points.",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)" DH_TARGET
         R"(},"required":["x","y"],"additionalProperties":false})",
         {false, false, true}, "input", Shape::Event, Answer::Done, "move"},
    Tool{"scroll", "Scroll",
         "Scrolls at a point in global screen points by lines: positive dy scrolls the content down (shows what is "
         "below), positive dx to the right.",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},"dx":{"type":"number"},"dy":{"type":"number"},)" DH_TARGET
         R"(},"required":["x","y"],"additionalProperties":false})",
         {false, false, false}, "input", Shape::Event, Answer::Done, "scroll"},
    Tool{"drag", "Drag", "Drags with the left button held from one point to another, in global screen points.",
         R"({"type":"object","properties":{)"
         R"("from":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"]},)"
         R"("to":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"]},)" DH_MODIFIERS
         DH_TARGET R"(},"required":["from","to"],"additionalProperties":false})",
         {false, true, false}, "input", Shape::Event, Answer::Done, "drag"},
    Tool{"press_key", "Press a key",
         "Presses a key, with modifiers held: a letter, digit or punctuation character, or enter, tab, space, "
         "backspace, escape, delete, home, end, pageup, pagedown, left, right, up, down, f1 to f12. For typing "
         "text use type_text.",
         R"({"type":"object","properties":{"key":{"type":"string","description":"e.g. \"a\", \"enter\", \"f5\"."},)" DH_MODIFIERS
         DH_TARGET R"(},"required":["key"],"additionalProperties":false})",
         {false, true, false}, "input", Shape::Event, Answer::Done, "key"},
    Tool{"type_text", "Type text",
         "Types text as it is, line feeds and tabs included, into what has the keyboard focus (or, in the "
         "background, the window's text field last clicked or focused).",
         R"({"type":"object","properties":{"text":{"type":"string"},)" DH_TARGET
         R"(},"required":["text"],"additionalProperties":false})",
         {false, true, false}, "input", Shape::Event, Answer::Done, "text"},
    Tool{"open_app", "Open an application",
         "Starts an application, or brings it to the front if it runs, by name or id (as list_apps shows them).",
         R"({"type":"object","properties":{"app":{"type":"string"}},"required":["app"],"additionalProperties":false})",
         {false, false, true}, "open", Shape::Same, Answer::Done},
    Tool{"activate_app", "Bring an application to the front", "Activates the application of a process id.",
         R"({"type":"object","properties":{"pid":{"type":"integer"}},"required":["pid"],"additionalProperties":false})",
         {false, false, true}, "activate", Shape::Same, Answer::Done},
    Tool{"frontmost", "Frontmost application",
         "Tells which application is in front: its process id, id and focused window id.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "frontmost",
         Shape::Same, Answer::Json},
    Tool{"clipboard_read", "Read the clipboard", "Reads the clipboard's text (empty when it holds no text).",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "clipboardRead",
         Shape::Same, Answer::Json},
    Tool{"clipboard_write", "Write the clipboard", "Replaces everything on the clipboard with the text.",
         R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"],"additionalProperties":false})",
         {false, true, true}, "clipboardWrite", Shape::Same, Answer::Done},
    Tool{"idle_time", "Time since the last input",
         "Milliseconds since the last input of any kind: whether the person is using the computer.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, false}, "idle",
         Shape::Same, Answer::Json},
    Tool{"permissions", "Granted permissions",
         "Tells whether the two grants are held: screen (screenshots) and accessibility (snapshots, actions, "
         "input). Never asks the person.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "permissions",
         Shape::Same, Answer::Json},
    Tool{"request_permissions", "Ask for permissions",
         "Asks the person for each missing grant (both, or the one named) and opens its settings. Read "
         "permissions later for the outcome.",
         R"({"type":"object","properties":{"grant":{"type":"string","enum":["accessibility","screen"]}},"additionalProperties":false})",
         {false, false, true}, "requestPermissions", Shape::Same, Answer::Done},
};

#undef DH_TARGET
#undef DH_MODIFIERS

const Tool* findTool(std::string_view name) {
  for (const Tool& t : kTools)
    if (t.name == name) return &t;
  return nullptr;
}

json textContent(std::string text) { return json{{"type", "text"}, {"text", std::move(text)}}; }

// Values are moved out of the arguments, never copied: a copy of a value
// nested very deep would recurse.
json paramsFor(const Tool& tool, json arguments) {
  if (tool.shape == Shape::Same) return arguments;
  json params = json::object();
  for (const char* key : {"window", "foreground"}) {
    if (auto it = arguments.find(key); it != arguments.end()) {
      params[key] = std::move(*it);
      arguments.erase(key);
    }
  }
  // A window id given as a number is meant as its text.
  if (auto w = params.find("window"); w != params.end() && (w->is_number_integer() || w->is_number_unsigned()))
    *w = w->dump();
  arguments["type"] = std::string(tool.eventType);
  params["event"] = std::move(arguments);
  return params;
}

// A picture's pixels per point across.
std::optional<double> scaleOf(const json& shot) {
  auto width = shot.find("width");
  auto frame = shot.find("frame");
  if (width == shot.end() || frame == shot.end() || !width->is_number() || !frame->is_object()) return std::nullopt;
  auto w = frame->find("w");
  if (w == frame->end() || !w->is_number() || w->get<double>() <= 0) return std::nullopt;
  return std::round(width->get<double>() / w->get<double>() * 10000) / 10000;
}

json present(const Tool& tool, json result) {
  json content = json::array();
  json out = json::object();
  switch (tool.answer) {
    case Answer::Done:
      content.push_back(textContent("done"));
      break;
    case Answer::Json: {
      json structured = result.is_object() ? std::move(result) : json{{std::string(tool.listKey), std::move(result)}};
      std::string text;
      if (!appendJson(structured, text)) text = "{}";
      content.push_back(textContent(std::move(text)));
      out["structuredContent"] = std::move(structured);
      break;
    }
    case Answer::Image: {
      json about{{"width", result.value("width", json())}, {"height", result.value("height", json())},
                 {"frame", result.value("frame", json())}};
      if (auto scale = scaleOf(result)) about["scale"] = *scale;
      content.push_back(json{{"type", "image"}, {"data", std::move(result["data"])}, {"mimeType", "image/jpeg"}});
      content.push_back(textContent(about.dump()));
      out["structuredContent"] = std::move(about);
      break;
    }
    case Answer::Tree:
      content.push_back(textContent(treeText(result)));
      out["structuredContent"] = std::move(result);
      break;
  }
  out["content"] = std::move(content);
  return out;
}

json failure(std::string_view code, std::string_view message, const std::optional<std::string>& grant) {
  std::string text(code);
  text += ": ";
  text += message;
  json error{{"code", code}, {"message", message}};
  if (grant) {
    text += " (needs the " + *grant + " grant: call request_permissions)";
    error["grant"] = *grant;
  }
  return json{{"content", json::array({textContent(std::move(text))})}, {"structuredContent", std::move(error)},
              {"isError", true}};
}

std::string buildToolList() {
  json tools = json::array();
  for (const Tool& t : kTools) {
    tools.push_back(json{{"name", t.name},
                         {"title", t.title},
                         {"description", t.description},
                         {"inputSchema", json::parse(t.schema)},
                         {"annotations",
                          {{"title", t.title},
                           {"readOnlyHint", t.hints.readOnly},
                           {"destructiveHint", t.hints.destructive},
                           {"idempotentHint", t.hints.idempotent},
                           // The person's own desktop, not the world outside it.
                           {"openWorldHint", false}}}});
  }
  return json{{"tools", std::move(tools)}}.dump();
}

}  // namespace

const std::string& toolListJson() {
  static const std::string list = buildToolList();
  return list;
}

bool knownTool(std::string_view name) { return findTool(name) != nullptr; }

json callTool(Context& context, std::string_view name, json arguments) {
  const Tool* tool = findTool(name);
  if (tool == nullptr) return failure("unsupported", "unknown tool " + std::string(name), std::nullopt);
  try {
    return present(*tool, handle(context, std::string(tool->method), paramsFor(*tool, std::move(arguments))));
  } catch (const HelperError& e) {
    return failure(e.code(), e.message(), e.grant());
  } catch (const std::exception& e) {
    return failure("failed", e.what(), std::nullopt);
  } catch (...) {
    return failure("failed", "the tool failed", std::nullopt);
  }
}

}  // namespace deskhand::mcp
