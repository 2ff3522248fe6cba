#include "mcp/mcp_tools.h"

#include <array>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#include "mcp/argument_check.h"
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
  Tree,   // a snapshot: compact text
  Found,  // a search: its matches as compact text
  Waited, // a wait: what it waited for, as a sentence
  Done,   // an empty answer: "done"
  Said,   // the tool's own sentence, {"said": text}
};

struct Hints {
  bool readOnly, destructive, idempotent;
  // What it does can reach beyond the desktop: a click or a key can send a
  // mail or submit a form.
  bool openWorld = false;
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
  std::string_view outputSchema = {};  // Answer::Json: JSON Schema of the structured content
};

// Where input goes, shared by every input tool.
// A window or display id: its text from list_windows or list_displays, or
// the same number as a JSON integer.
#define DH_ID(what) \
  R"({"type":["string","integer"],"pattern":"^[0-9]+$","minimum":0,"maximum":4294967295,"description":")" what R"("})"
// Where input goes, shared by every input tool.
#define DH_TARGET                                                                                                   \
  R"("window":)" DH_ID("Id of the window whose application receives the input (from list_windows). Without foreground, the input goes to that application only, in the background, without moving the pointer or raising the window; where that is not possible the call fails with needs_foreground.") R"(,)" \
  R"("foreground":{"type":"boolean","description":"Activate the window's application first and send the input like a person's hardware input. The default when no window is given: the input goes to the focused window."})"
#define DH_OBSERVE \
  R"("observe":{"type":"boolean","description":"Answer with what the action changed in the window (elements added, removed or changed, the focus, windows opened or closed), once the application is quiet (at most 1 s). Default true."})"
#define DH_MODIFIERS \
  R"("modifiers":{"type":"array","items":{"type":"string","enum":["ctrl","control","shift","alt","option","cmd","command","win","super","meta"]},"description":"Modifier keys held during the event: ctrl (control), shift, alt (option), and the system key cmd (command, win, super, meta)."},)"
#define DH_LIST_OUTPUT(key, item) \
  R"({"type":"object","properties":{")" key R"(":{"type":"array","items":)" item R"(}},"required":[")" key R"("]})"
// What an element is looked for by, shared by find and wait_for.
#define DH_QUERY                                                                                                    \
  R"("role":{"type":"string","description":"A role as snapshots show it: button, textfield, checkbox, menuitem…"},)" \
  R"("name":{"type":"string"},"value":{"type":"string"},)"                                                         \
  R"("text":{"type":"string","description":"Found in the name, the value or the description."},)"                 \
  R"("exact":{"type":"boolean","description":"The whole text, not a part (default false)."},)"                    \
  R"("state":{"type":"string","enum":["enabled","disabled","focused","selected","expanded","collapsed","checked","unchecked","filled","empty"]},)"
#define DH_FRAME R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},"w":{"type":"number"},"h":{"type":"number"}},"required":["x","y","w","h"]})"

constexpr std::array kTools{
    Tool{"list_windows", "List windows",
         "Lists the ordinary windows of the running applications, front to back, with each window's id (used by "
         "screenshot, snapshot and the input tools), owning process id, application name, frame in global screen "
         "points (origin at the top-left of the main display), and whether it is minimized, on screen and focused.",
         R"({"type":"object","properties":{"pid":{"type":"integer","description":"Only this process's windows."}},"additionalProperties":false})",
         {true, false, true}, "windows", Shape::Same, Answer::Json, {}, "windows",
         DH_LIST_OUTPUT("windows", R"({"type":"object","properties":{"id":{"type":"string"},"pid":{"type":"integer"},"app":{"type":"string"},"appId":{"type":"string"},"frame":)" DH_FRAME R"(,"minimized":{"type":"boolean"},"onScreen":{"type":"boolean"},"focused":{"type":"boolean"},"title":{"type":"string"}},"required":["id","pid","frame"]})")},
    Tool{"list_apps", "List applications",
         "Lists the running regular applications: name, id, process id, and which one is active.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "apps", Shape::Same,
         Answer::Json, {}, "apps",
         DH_LIST_OUTPUT("apps", R"({"type":"object","properties":{"name":{"type":"string"},"id":{"type":"string"},"pid":{"type":"integer"},"active":{"type":"boolean"}},"required":["pid"]})")},
    Tool{"list_displays", "List displays",
         "Lists the displays: id (for screenshot), name, frame in global points, scale (pixels per point), and "
         "which is the main one.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "displays",
         Shape::Same, Answer::Json, {}, "displays",
         DH_LIST_OUTPUT("displays", R"({"type":"object","properties":{"id":{"type":"string"},"name":{"type":"string"},"frame":)" DH_FRAME R"(,"scale":{"type":"number"},"primary":{"type":"boolean"}},"required":["id","frame"]})")},
    Tool{"screenshot", "Take a screenshot",
         "Captures a window, a display (the main one by default) or a region of it as a JPEG image. The text "
         "beside the image gives the frame it shows in global points and its scale (image pixels per point): "
         "a pixel (px, py) of the image is at global point (frame.x + px / scale, frame.y + py / scale). With "
         "marks, every element a snapshot of the window shows is outlined and labelled with its ref (e12), and "
         "listed beside the image: act on what you see with element_action on that ref.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("Id of a window to capture alone (from list_windows).") R"(,)"
         R"("marks":{"type":"boolean","description":"Outline and label the window's elements with their refs (needs window; not with display or region). Default false."},)"
         R"("display":)" DH_ID("Id of a display to capture (from list_displays).") R"(,)"
         R"("region":{"type":"object","description":"Part to capture, in global points.","properties":{"x":{"type":"number"},"y":{"type":"number"},"w":{"type":"number"},"h":{"type":"number"}},"required":["x","y","w","h"],"additionalProperties":false},)"
         R"("maxWidth":{"type":"integer","minimum":1,"description":"Largest image width in pixels (default 1280)."}},"additionalProperties":false})",
         {true, false, false}, "screenshot", Shape::Same, Answer::Image},
    Tool{"snapshot", "Read a window's accessibility tree",
         "Reads the accessibility tree of a window as one line per element, indented by depth: its ref, role, "
         "\"name\", = \"value\", states (secure, filled or empty for a secure field, disabled, focused, selected, "
         "expanded or collapsed, checked or unchecked), @x,y wxh frame in global points, and [actions]. A field "
         "without a name of its own is named by the label beside or above it. Use a ref with element_action: a "
         "ref (e12) names its element for as long as it exists, in every snapshot, find and observation. Cheaper "
         "and more exact than a screenshot for finding buttons, fields and text.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("Id of the window (from list_windows).") R"(,)"
         R"("depth":{"type":"integer","minimum":0,"description":"Levels below the window to read (default 25)."},)"
         R"("maxNodes":{"type":"integer","minimum":1,"description":"Most elements to list (default 400)."}},"required":["window"],"additionalProperties":false})",
         {true, false, false}, "snapshot", Shape::Same, Answer::Tree},
    Tool{"find", "Find elements in a window",
         "Finds the elements of a window whose role, name, value or description match, searching the whole tree "
         "(beyond what a snapshot lists), and lists each as a snapshot line with the names of its ancestors. "
         "Text matches ignoring case, as a part unless exact.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("Id of the window (from list_windows).") R"(,)"
         DH_QUERY
         R"("limit":{"type":"integer","minimum":1,"maximum":200,"description":"Most matches (default 20)."}},"required":["window"],"additionalProperties":false})",
         {true, false, false}, "find", Shape::Same, Answer::Found},
    Tool{"wait_for", "Wait for something on screen",
         "Waits, without polling, until a window appears (by title, app or pid) or goes, until an element matching "
         "role/name/value/text (and a state) appears in a window or goes, or until a window's tree stops changing "
         "(quiet). Answers what it found, or timeout.",
         R"({"type":"object","properties":{)"
         R"("until":{"type":"string","enum":["window","windowGone","element","elementGone","quiet"]},)"
         R"("window":)" DH_ID("The window to look in (element, elementGone, quiet) or the window that must go (windowGone).") R"(,)"
         R"("title":{"type":"string","description":"Part of the window's title (window, windowGone)."},)"
         R"("app":{"type":"string","description":"The window's application, by name or id (window, windowGone)."},)"
         R"("pid":{"type":"integer"},)"
         DH_QUERY
         R"("settle":{"type":"number","minimum":50,"maximum":5000,"description":"quiet: milliseconds without change (default 300)."},)"
         R"("timeout":{"type":"number","minimum":0,"maximum":60,"description":"Seconds (default 10)."}},"required":["until"],"additionalProperties":false})",
         {true, false, false}, "waitFor", Shape::Same, Answer::Waited},
    Tool{"element_action", "Act on an element",
         "Acts on an element by its ref (an element that has gone is refused as stale_ref): press it (buttons, links, check boxes, menu "
         "items), open its menu, focus it, set its value (text fields, sliders), expand or collapse it, or scroll "
         "it into view. Works in the background, without moving the pointer. Fails when the application did not "
         "do it. Answers what changed.",
         R"({"type":"object","properties":{)"
         R"("ref":{"type":"string","description":"An element's ref from a snapshot, find or observation, e.g. e12."},)"
         R"("action":{"type":"string","enum":["press","showMenu","focus","setValue","expand","collapse","scrollIntoView"]},)"
         R"("value":{"type":"string","description":"The value setValue writes."},)" DH_OBSERVE R"(},"required":["ref","action"],"additionalProperties":false})",
         {false, true, false, true}, "axAction", Shape::Same, Answer::Done},
    Tool{"click", "Click",
         "Clicks at a point in global screen points (from a snapshot's frames or a screenshot).",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)"
         R"("button":{"type":"string","enum":["left","right","middle"],"description":"Default left."},)"
         R"("count":{"type":"integer","minimum":1,"maximum":100,"description":"2 for a double click."},)" DH_MODIFIERS
         DH_OBSERVE R"(,)" DH_TARGET R"(},"required":["x","y"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "click"},
    Tool{"move_pointer", "Move the pointer", "Moves the pointer to a point in global screen points.",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)" DH_TARGET
         R"(},"required":["x","y"],"additionalProperties":false})",
         {false, false, true}, "input", Shape::Event, Answer::Done, "move"},
    Tool{"scroll", "Scroll",
         "Scrolls at a point in global screen points by lines: positive dy scrolls the content down (shows what is "
         "below), positive dx to the right.",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},"dx":{"type":"number"},"dy":{"type":"number"},)" DH_OBSERVE R"(,)" DH_TARGET
         R"(},"required":["x","y"],"additionalProperties":false})",
         {false, false, false}, "input", Shape::Event, Answer::Done, "scroll"},
    Tool{"drag", "Drag", "Drags with the left button held from one point to another, in global screen points.",
         R"({"type":"object","properties":{)"
         R"("from":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"],"additionalProperties":false},)"
         R"("to":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"],"additionalProperties":false},)" DH_MODIFIERS
         DH_OBSERVE R"(,)" DH_TARGET R"(},"required":["from","to"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "drag"},
    Tool{"press_key", "Press a key",
         "Presses a key, with modifiers held: a letter, digit or punctuation character, or enter, tab, space, "
         "backspace, escape, delete, home, end, pageup, pagedown, left, right, up, down, f1 to f12. For typing "
         "text use type_text.",
         R"({"type":"object","properties":{"key":{"type":"string","description":"e.g. \"a\", \"enter\", \"f5\"."},)" DH_MODIFIERS
         DH_OBSERVE R"(,)" DH_TARGET R"(},"required":["key"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "key"},
    Tool{"type_text", "Type text",
         "Types text as it is, line feeds and tabs included, into what has the keyboard focus (or, in the "
         "background, the window's text field last clicked or focused).",
         R"({"type":"object","properties":{"text":{"type":"string"},)" DH_OBSERVE R"(,)" DH_TARGET
         R"(},"required":["text"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "text"},
    Tool{"window_action", "Move, size, minimize, restore, raise or close a window",
         "Asks the window manager to move a window's frame to x,y, resize it to w x h (points, decorations "
         "included), minimize, restore, raise (activate) or close it (as its close button would: the application "
         "may ask first), and reads the window back: answers where it is now. A size is at most the displays' "
         "extent, a place a point of it.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("Id of the window (from list_windows).") R"(,)"
         R"("action":{"type":"string","enum":["move","resize","minimize","restore","raise","close"]},)"
         R"("x":{"type":"number","minimum":-32767,"maximum":32767},"y":{"type":"number","minimum":-32767,"maximum":32767},)"
         R"("w":{"type":"number","minimum":1,"maximum":32767},"h":{"type":"number","minimum":1,"maximum":32767}},"required":["window","action"],"additionalProperties":false})",
         {false, true, false}, "windowAction", Shape::Same, Answer::Json},
    Tool{"open_app", "Open an application",
         "Starts an application, or brings it to the front if it runs, by name or id (as list_apps shows them), "
         "and waits for its first window: answers that window's id and the application's process id, or that it "
         "started but showed no window yet.",
         R"({"type":"object","properties":{"app":{"type":"string"},)"
         R"("wait":{"type":"number","minimum":0,"maximum":60,"description":"Most seconds to wait for the application's window (default 10)."}},"required":["app"],"additionalProperties":false})",
         {false, false, true, true}, "open", Shape::Same, Answer::Said},
    Tool{"activate_app", "Bring an application to the front", "Activates the application of a process id.",
         R"({"type":"object","properties":{"pid":{"type":"integer"}},"required":["pid"],"additionalProperties":false})",
         {false, false, true}, "activate", Shape::Same, Answer::Done},
    Tool{"frontmost", "Frontmost application",
         "Tells which application is in front: its process id, id and focused window id.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "frontmost",
         Shape::Same, Answer::Json, {}, {},
         R"({"type":"object","properties":{"pid":{"type":"integer"},"appId":{"type":"string"},"window":{"type":"string"}},"required":["pid"]})"},
    Tool{"clipboard_read", "Read the clipboard", "Reads the clipboard's text (empty when it holds no text).",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "clipboardRead",
         Shape::Same, Answer::Json, {}, {}, R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})"},
    Tool{"clipboard_write", "Write the clipboard", "Replaces everything on the clipboard with the text.",
         R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"],"additionalProperties":false})",
         {false, true, true}, "clipboardWrite", Shape::Same, Answer::Done},
    Tool{"cursor_position", "Pointer position",
         "Where the mouse pointer is now, in screen points (the coordinates click and move take).",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, false}, "cursor",
         Shape::Same, Answer::Json, {}, {},
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"]})"},
    Tool{"idle_time", "Time since the last input",
         "Milliseconds since the last input of any kind: whether the person is using the computer.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, false}, "idle",
         Shape::Same, Answer::Json, {}, {}, R"({"type":"object","properties":{"ms":{"type":"integer"}},"required":["ms"]})"},
    Tool{"permissions", "Granted permissions",
         "Tells whether the two grants are held: screen (screenshots) and accessibility (snapshots, actions, "
         "input). Never asks the person.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "permissions",
         Shape::Same, Answer::Json, {}, {},
         R"({"type":"object","properties":{"screen":{"type":"boolean"},"accessibility":{"type":"boolean"}},"required":["screen","accessibility"]})"},
    Tool{"request_permissions", "Ask for permissions",
         "Asks the person for each missing grant (both, or the one named) and opens its settings. Read "
         "permissions later for the outcome.",
         R"({"type":"object","properties":{"grant":{"type":"string","enum":["accessibility","screen"]}},"additionalProperties":false})",
         {false, false, true}, "requestPermissions", Shape::Same, Answer::Done},
};

#undef DH_ID
#undef DH_TARGET
#undef DH_MODIFIERS
#undef DH_OBSERVE
#undef DH_LIST_OUTPUT
#undef DH_FRAME
#undef DH_QUERY

const Tool* findTool(std::string_view name) {
  for (const Tool& t : kTools)
    if (t.name == name) return &t;
  return nullptr;
}

// The spellings a model uses beside the helper's own names.
std::string_view modifierName(std::string_view name) {
  if (name == "control") return "ctrl";
  if (name == "command") return "cmd";
  if (name == "super") return "win";
  return name;
}

// A window or display id as the core reads it: its digits, without leading
// zeros. The schema has let only digits or a non-negative integer through; an
// id beyond what any window carries is refused here, never passed on as
// something the core would not read (it would then take the main display).
void canonicalId(json& arguments, const char* key) {
  auto it = arguments.find(key);
  if (it == arguments.end()) return;
  std::uint64_t id = 0;
  bool fits = true;
  if (it->is_string()) {
    for (char c : it->get_ref<const std::string&>()) {
      id = id * 10 + static_cast<std::uint64_t>(c - '0');
      if (id > 0xffffffffULL) fits = false;
      if (!fits) break;
    }
  } else {
    double d = it->get<double>();
    fits = d <= 4294967295.0;
    if (fits) id = static_cast<std::uint64_t>(d);
  }
  if (!fits) throw HelperError("not_found", std::string("no ") + key + " " + it->dump());
  *it = std::to_string(id);
}

bool observesByDefault(std::string_view tool) {
  for (std::string_view t : {"element_action", "click", "scroll", "drag", "press_key", "type_text"})
    if (t == tool) return true;
  return false;
}

// Values are moved out of the arguments, never copied: a copy of a value
// nested very deep would recurse.
json paramsFor(const Tool& tool, json arguments) {
  canonicalId(arguments, "window");
  canonicalId(arguments, "display");
  if (auto m = arguments.find("modifiers"); m != arguments.end())
    for (auto& name : *m) name = std::string(modifierName(name.get_ref<const std::string&>()));
  // Acting tools tell what they changed unless asked not to.
  if (observesByDefault(tool.name) && !arguments.contains("observe")) arguments["observe"] = true;
  if (tool.shape == Shape::Same) return arguments;
  json params = json::object();
  for (const char* key : {"window", "foreground", "observe"}) {
    if (auto it = arguments.find(key); it != arguments.end()) {
      params[key] = std::move(*it);
      arguments.erase(key);
    }
  }
  // With no window named, a model means the window it sees focused: the
  // input goes there, as a person's would.
  if (!params.contains("window") && !params.contains("foreground")) params["foreground"] = true;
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

// A text content item.
void appendTextItem(std::string_view text, std::string& out) {
  out.append(R"({"type":"text","text":)");
  appendJsonString(text, out);
  out.push_back('}');
}

// A result of one text item.
std::string textResult(std::string_view text, bool isError = false) {
  std::string out = R"({"content":[)";
  appendTextItem(text, out);
  out.append(isError ? R"(],"isError":true})" : "]}");
  return out;
}

// The result's JSON text, written as it is built: the JSON answer is encoded
// once and serves as the text item and as the structured content alike.
//
// Structured content only where the tool declares its schema and the whole
// answer fits in it; many hosts hand the model the structured content alone
// when there is some, so a screenshot's or a snapshot's would hide the
// picture and the compact text.
std::optional<std::string> present(const Tool& tool, json result, bool structured) {
  switch (tool.answer) {
    case Answer::Done:
      if (auto o = result.find("observation"); o != result.end()) return textResult("done\n" + observationText(*o));
      return textResult("done");
    case Answer::Json: {
      json data = result.is_object() ? std::move(result) : json{{std::string(tool.listKey), std::move(result)}};
      std::string text;
      if (!appendJson(data, text)) return std::nullopt;
      std::string out = R"({"content":[)";
      appendTextItem(text, out);
      out.push_back(']');
      if (structured) {
        out.append(R"(,"structuredContent":)");
        out.append(text);
      }
      out.push_back('}');
      return out;
    }
    case Answer::Image: {
      json about{{"width", result.value("width", json())}, {"height", result.value("height", json())},
                 {"frame", result.value("frame", json())}};
      if (auto scale = scaleOf(result)) about["scale"] = *scale;
      std::string aboutText;
      auto data = result.find("data");
      if (data == result.end() || !data->is_string() || !appendJson(about, aboutText)) return std::nullopt;
      if (auto marks = result.find("marks"); marks != result.end()) aboutText += "\n" + marksText(*marks);
      std::string out = R"({"content":[{"type":"image","data":)";
      appendJsonString(data->get_ref<const std::string&>(), out);
      out.append(R"(,"mimeType":"image/jpeg"},)");
      appendTextItem(aboutText, out);
      out.append("]}");
      return out;
    }
    case Answer::Tree:
      return textResult(treeText(result));
    case Answer::Found:
      return textResult(foundText(result));
    case Answer::Waited:
      return textResult(waitedText(result));
    case Answer::Said:
      return textResult(result.value("said", std::string("done")));
  }
  return std::nullopt;
}

// The line protocol's code and message, then what works instead where the
// helper can tell: a model reads the step and takes it.
std::string failure(std::string_view code, std::string_view message, const std::optional<std::string>& grant,
                    const std::optional<std::string>& step = std::nullopt) {
  std::string text(code);
  text += ": ";
  text += message;
  if (step) text += "; " + *step;
  if (grant) text += " (needs the " + *grant + " grant: call request_permissions)";
  return textResult(text, true);
}

struct ToolTable {
  std::string structuredList;  // 2025-06-18 on: titles and output schemas
  std::string plainList;       // before 2025-06-18
  std::vector<ArgumentCheck> checks;  // in the order of kTools
};

ToolTable buildTools() {
  ToolTable table;
  json structured = json::array(), plain = json::array();
  for (const Tool& t : kTools) {
    json schema = json::parse(t.schema);
    table.checks.emplace_back(schema);
    json annotations{{"title", t.title},
                     {"readOnlyHint", t.hints.readOnly},
                     {"destructiveHint", t.hints.destructive},
                     {"idempotentHint", t.hints.idempotent},
                     {"openWorldHint", t.hints.openWorld}};
    plain.push_back(json{{"name", t.name}, {"description", t.description}, {"inputSchema", schema},
                         {"annotations", annotations}});
    json tool{{"name", t.name},
              {"title", t.title},
              {"description", t.description},
              {"inputSchema", std::move(schema)},
              {"annotations", std::move(annotations)}};
    if (!t.outputSchema.empty()) tool["outputSchema"] = json::parse(t.outputSchema);
    structured.push_back(std::move(tool));
  }
  table.structuredList = json{{"tools", std::move(structured)}}.dump();
  table.plainList = json{{"tools", std::move(plain)}}.dump();
  return table;
}

const ToolTable& tools() {
  static const ToolTable table = buildTools();
  return table;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The windows listed now, or none when they cannot be listed.
std::optional<json> windowList(Context& context) {
  try {
    json list = handle(context, "windows", json::object());
    if (list.is_array()) return list;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string windowSentence(const json& w) {
  std::string out = "window " + w.value("id", std::string("?"));
  if (auto title = w.find("title"); title != w.end() && title->is_string()) {
    out += ' ';
    appendJsonString(title->get_ref<const std::string&>(), out);
  }
  out += " of " + w.value("app", std::string("the application"));
  if (auto pid = w.find("pid"); pid != w.end() && pid->is_number_integer()) out += " (pid " + pid->dump() + ")";
  return out;
}

// open, then the application's first window: a model that acts right after
// an answer of "done" would find nothing there yet. Once the application was
// asked to start, the answer never says it failed: at worst that no window
// was seen. The window is looked for by what was launched (its process, the
// entry's name and id), not only by the text typed: "VLC" starts the entry
// "VLC media player", whose windows are listed under that name.
json openAndWait(Context& context, json params) {
  using Clock = std::chrono::steady_clock;
  const double waitSeconds = params.contains("wait") ? params["wait"].get<double>() : 10.0;
  params.erase("wait");
  const std::string app = params.value("app", std::string());
  if (auto why = context.platform.system().desktopUnavailable()) throw HelperError("failed", *why);
  auto before = windowList(context);
  const platform::LaunchOutcome launched = launch(context, params);
  auto ofApp = [&](const json& w) {
    if (auto pid = w.find("pid"); launched.pid && pid != w.end() && pid->is_number_integer() &&
                                  pid->get<std::int64_t>() == *launched.pid)
      return true;
    const std::string name = w.value("app", std::string());
    const std::string id = w.value("appId", std::string());
    if (sameName(name, app) || sameName(id, app)) return true;
    return std::any_of(launched.names.begin(), launched.names.end(),
                       [&](const std::string& n) { return sameName(name, n) || sameName(id, n); });
  };
  if (before)
    for (const auto& w : *before)
      if (ofApp(w)) return json{{"said", "opened: " + windowSentence(w) + " (it was running)"}};
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(waitSeconds * 1000));
  while (before && Clock::now() < deadline && !context.isCancelled()) {
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(100), deadline - Clock::now()));
    auto now = windowList(context);
    if (!now) break;
    for (const auto& w : *now)
      if (ofApp(w)) return json{{"said", "opened: " + windowSentence(w)}};
  }
  std::ostringstream seconds;
  seconds << waitSeconds;
  return json{{"said", "started " + app + ", but it showed no window within " + seconds.str() +
                           " s; look again with list_windows"}};
}

// A screenshot with marks is the method that draws them, on a window alone.
json screenshotOf(Context& context, json params) {
  auto marks = params.find("marks");
  const bool marked = marks != params.end() && marks->get<bool>();
  if (marks != params.end()) params.erase(marks);
  if (!marked) return handle(context, "screenshot", params);
  if (!params.contains("window") || params.contains("display") || params.contains("region"))
    throw HelperError("failed", "marks are drawn on a window's screenshot: give window, without display or region");
  return handle(context, "markedScreenshot", params);
}

json run(Context& context, const Tool& tool, json params) {
  if (tool.method == "open") return openAndWait(context, std::move(params));
  if (tool.method == "screenshot") return screenshotOf(context, std::move(params));
  return handle(context, std::string(tool.method), params);
}

}  // namespace

const std::string& toolListJson(bool structured) {
  return structured ? tools().structuredList : tools().plainList;
}

bool knownTool(std::string_view name) { return findTool(name) != nullptr; }

std::string_view toolMethod(std::string_view name) {
  const Tool* tool = findTool(name);
  return tool != nullptr ? tool->method : std::string_view();
}

std::string toolFailure(std::string_view code, std::string_view message) {
  return failure(code, message, std::nullopt);
}

std::optional<std::string> callTool(Context& context, std::string_view name, json arguments,
                                    bool structured) {
  const Tool* tool = findTool(name);
  if (tool == nullptr) return failure("unsupported", "unknown tool " + std::string(name), std::nullopt);
  const auto index = static_cast<std::size_t>(tool - kTools.data());
  if (auto problem = tools().checks[index].problem(arguments))
    return failure("failed", "invalid argument " + *problem + "; nothing was done", std::nullopt);
  try {
    json params = paramsFor(*tool, std::move(arguments));
    return present(*tool, run(context, *tool, std::move(params)), structured && !tool->outputSchema.empty());
  } catch (const HelperError& e) {
    return failure(e.code(), e.message(), e.grant(), e.step());
  } catch (const std::exception& e) {
    return failure("failed", e.what(), std::nullopt);
  } catch (...) {
    return failure("failed", "the tool failed", std::nullopt);
  }
}

}  // namespace deskhand::mcp
