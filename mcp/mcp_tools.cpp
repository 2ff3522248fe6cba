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
  // "observe" also stays beside the event; paramsFor lifts the three keys out and puts what is
  // left under "event".
  Event,  // "window" and "foreground" stay; the rest is the input event
};

// How the method's answer is shown.
enum class Answer : std::uint8_t {
  // An answer that is not an object is first wrapped under the tool's listKey, so the text and the
  // structured content are both objects.
  Json,   // its JSON, as text and as structured content
  Image,  // a screenshot: the picture, and what it shows as text
  Tree,   // a snapshot: compact text
  Found,  // a search: its matches as compact text
  Waited, // a wait: what it waited for, as a sentence
  Done,   // an empty answer: "done"
  Said,   // the tool's own sentence, {"said": text}
};

// Table rows fill these by position: {false, true, false, true} on click reads as not read-only,
// destructive, not idempotent, open world. They are published as annotations in the tool lists;
// nothing here decides by them how a call runs.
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
  // Parsed when the tool table is first built, not at compile time, so a misplaced brace or comma
  // shows up as a parse exception on first use. The same text is published to clients and drives
  // the argument check, which keeps the two in agreement.
  std::string_view schema;  // JSON Schema of the arguments
  Hints hints;
  // The name given to handle. run treats "open" and "screenshot" specially and passes the others
  // straight on.
  std::string_view method;
  Shape shape;
  Answer answer;
  std::string_view eventType = {};  // Shape::Event
  std::string_view listKey = {};    // an answer that is a list is given under this key
  // Left empty, it keeps structured content out of the answer even for Answer::Json:
  // window_action, for one, answers with JSON text alone.
  std::string_view outputSchema = {};  // Answer::Json: JSON Schema of the structured content
};

// Where input goes, shared by every input tool.
// A window or display id: its text from list_windows or list_displays, or
// the same number as a JSON integer.
constexpr const char* kIdPattern = "^[0-9]+$";
#define DH_ID(what) \
  R"({"type":["string","integer"],"pattern":"^[0-9]+$","minimum":0,"maximum":4294967295,"description":")" what R"("})"
// Where input goes, shared by every input tool.
#define DH_TARGET                                                                                                   \
  R"("window":)" DH_ID("Background target.") R"(,)" \
  R"("foreground":{"type":"boolean","description":"As hardware input (default without window)."})"
#define DH_OBSERVE \
  R"("observe":{"type":"boolean","description":"Default true."})"
#define DH_MODIFIERS \
  R"("modifiers":{"type":"array","items":{"type":"string","enum":["ctrl","control","shift","alt","option","cmd","command","win","super","meta"]},"description":"Keys held."},)"
// What a listing answers: its entries are described by the tool.
#define DH_LIST_OUTPUT(key) R"({"type":"object","properties":{")" key R"(":{"type":"array"}},"required":[")" key R"("]})"
// What an element is looked for by, shared by find and wait_for.
#define DH_QUERY                                                                                                    \
  R"("role":{"type":"string","description":"As snapshots show it: button, textfield…"},)" \
  R"("name":{"type":"string"},"value":{"type":"string"},)"                                                         \
  R"("text":{"type":"string","description":"In name, value or description."},)"                 \
  R"("exact":{"type":"boolean","description":"Whole text."},)"                    \
  R"("state":{"type":"string","enum":["enabled","disabled","focused","selected","expanded","collapsed","checked","unchecked","filled","empty"]},)"

constexpr std::array kTools{
    Tool{"list_windows", "List windows",
         "Windows, front to back: id, pid, app, title, frame (global points), minimized, onScreen, focused.",
         R"({"type":"object","properties":{"pid":{"type":"integer","description":"Only this process's windows."}},"additionalProperties":false})",
         {true, false, true}, "windows", Shape::Same, Answer::Json, {}, "windows",
         DH_LIST_OUTPUT("windows")},
    Tool{"list_apps", "List applications",
         "Running applications: name, id, pid, active.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "apps", Shape::Same,
         Answer::Json, {}, "apps",
         DH_LIST_OUTPUT("apps")},
    Tool{"list_displays", "List displays",
         "Displays: id, name, frame, scale (pixels per point), primary.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "displays",
         Shape::Same, Answer::Json, {}, "displays",
         DH_LIST_OUTPUT("displays")},
    Tool{"screenshot", "Screenshot",
         "JPEG of a window, a display (default: the main one) or a region. Image pixel (px,py) is global point "
         "(frame.x+px/scale, frame.y+py/scale). marks labels the elements with refs.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("Window to capture (list_windows).") R"(,)"
         R"("marks":{"type":"boolean","description":"Label the elements with refs (window only)."},)"
         R"("display":)" DH_ID("Display to capture (list_displays).") R"(,)"
         R"("region":{"type":"object","description":"Global points.","properties":{"x":{"type":"number"},"y":{"type":"number"},"w":{"type":"number"},"h":{"type":"number"}},"required":["x","y","w","h"],"additionalProperties":false},)"
         R"("maxWidth":{"type":"integer","minimum":1,"description":"Default 1280."}},"additionalProperties":false})",
         {true, false, false}, "screenshot", Shape::Same, Answer::Image},
    Tool{"snapshot", "Snapshot",
         "A window's accessibility tree, a line per element: ref, role, \"name\", = \"value\", states, @x,y "
         "wxh, [actions]. A ref (e12) lasts while its element exists.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("From list_windows.") R"(,)"
         R"("depth":{"type":"integer","minimum":0,"description":"Default 25."},)"
         R"("maxNodes":{"type":"integer","minimum":1,"description":"Default 400."}},"required":["window"],"additionalProperties":false})",
         {true, false, false}, "snapshot", Shape::Same, Answer::Tree},
    Tool{"find", "Find elements",
         "Elements matching role, name, value or text (any case, a part unless exact) in the whole tree, with "
         "their ancestors.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("From list_windows.") R"(,)"
         DH_QUERY
         R"("limit":{"type":"integer","minimum":1,"maximum":200,"description":"Default 20."}},"required":["window"],"additionalProperties":false})",
         {true, false, false}, "find", Shape::Same, Answer::Found},
    Tool{"wait_for", "Wait",
         "Waits, without polling, for a window to appear or go, an element to appear or go, or a window to be "
         "quiet; else timeout.",
         R"({"type":"object","properties":{)"
         R"("until":{"type":"string","enum":["window","windowGone","element","elementGone","quiet"]},)"
         R"("window":)" DH_ID("Window to look in, or that must go.") R"(,)"
         R"("title":{"type":"string","description":"Part of the title."},)"
         R"("app":{"type":"string","description":"Name or id."},)"
         R"("pid":{"type":"integer"},)"
         DH_QUERY
         R"("settle":{"type":"number","minimum":50,"maximum":5000,"description":"quiet: ms without change (default 300)."},)"
         R"("timeout":{"type":"number","minimum":0,"maximum":60,"description":"Seconds (default 10)."}},"required":["until"],"additionalProperties":false})",
         {true, false, false}, "waitFor", Shape::Same, Answer::Waited},
    Tool{"element_action", "Act on an element",
         "Acts on an element by ref, in the background. Fails when the application did not act (stale_ref: it "
         "has gone).",
         R"({"type":"object","properties":{)"
         R"("ref":{"type":"string","description":"From snapshot, find or an observation (e12)."},)"
         R"("action":{"type":"string","enum":["press","showMenu","focus","setValue","expand","collapse","scrollIntoView"]},)"
         R"("value":{"type":"string","description":"For setValue."},)" DH_OBSERVE R"(},"required":["ref","action"],"additionalProperties":false})",
         {false, true, false, true}, "axAction", Shape::Same, Answer::Done},
    Tool{"click", "Click",
         "Clicks at a global point.",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)"
         R"("button":{"type":"string","enum":["left","right","middle"],"description":"Default left."},)"
         R"("count":{"type":"integer","minimum":1,"maximum":100,"description":"2: double click."},)" DH_MODIFIERS
         DH_OBSERVE R"(,)" DH_TARGET R"(},"required":["x","y"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "click"},
    Tool{"move_pointer", "Move the pointer",
         "Moves the pointer to a global point.",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)" DH_TARGET
         R"(},"required":["x","y"],"additionalProperties":false})",
         {false, false, true}, "input", Shape::Event, Answer::Done, "move"},
    Tool{"scroll", "Scroll",
         "Scrolls by lines at a global point: dy > 0 shows what is below.",
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},"dx":{"type":"number"},"dy":{"type":"number"},)" DH_OBSERVE R"(,)" DH_TARGET
         R"(},"required":["x","y"],"additionalProperties":false})",
         {false, false, false}, "input", Shape::Event, Answer::Done, "scroll"},
    Tool{"drag", "Drag",
         "Drags with the left button between global points.",
         R"({"type":"object","properties":{)"
         R"("from":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"],"additionalProperties":false},)"
         R"("to":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"],"additionalProperties":false},)" DH_MODIFIERS
         DH_OBSERVE R"(,)" DH_TARGET R"(},"required":["from","to"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "drag"},
    Tool{"press_key", "Press a key",
         "Presses a key: a character, enter, tab, space, backspace, escape, delete, home, end, pageup, "
         "pagedown, left, right, up, down, f1-f12.",
         R"({"type":"object","properties":{"key":{"type":"string"},)" DH_MODIFIERS
         DH_OBSERVE R"(,)" DH_TARGET R"(},"required":["key"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "key"},
    Tool{"type_text", "Type text",
         "Types text into the focus (in the background: the field last clicked or focused).",
         R"({"type":"object","properties":{"text":{"type":"string"},)" DH_OBSERVE R"(,)" DH_TARGET
         R"(},"required":["text"],"additionalProperties":false})",
         {false, true, false, true}, "input", Shape::Event, Answer::Done, "text"},
    Tool{"window_action", "Window action",
         "Moves, resizes (the frame, within the displays), minimizes, restores, raises or closes a window; "
         "answers where it is.",
         R"({"type":"object","properties":{)"
         R"("window":)" DH_ID("From list_windows.") R"(,)"
         R"("action":{"type":"string","enum":["move","resize","minimize","restore","raise","close"]},)"
         R"("x":{"type":"number","minimum":-32767,"maximum":32767},"y":{"type":"number","minimum":-32767,"maximum":32767},)"
         R"("w":{"type":"number","minimum":1,"maximum":32767},"h":{"type":"number","minimum":1,"maximum":32767}},"required":["window","action"],"additionalProperties":false})",
         {false, true, false}, "windowAction", Shape::Same, Answer::Json},
    Tool{"open_app", "Open an application",
         "Starts or raises an application by name or id and waits for its window: answers its id and pid.",
         R"({"type":"object","properties":{"app":{"type":"string"},)"
         R"("wait":{"type":"number","minimum":0,"maximum":60,"description":"Seconds (default 10)."}},"required":["app"],"additionalProperties":false})",
         {false, false, true, true}, "open", Shape::Same, Answer::Said},
    Tool{"activate_app", "Activate an application",
         "Brings the application of a pid to the front.",
         R"({"type":"object","properties":{"pid":{"type":"integer"}},"required":["pid"],"additionalProperties":false})",
         {false, false, true}, "activate", Shape::Same, Answer::Done},
    Tool{"frontmost", "Frontmost application",
         "The application in front: pid, id, window.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "frontmost",
         Shape::Same, Answer::Json, {}, {},
         R"({"type":"object","properties":{"pid":{"type":"integer"},"appId":{"type":"string"},"window":{"type":"string"}},"required":["pid"]})"},
    Tool{"clipboard_read", "Read the clipboard",
         "Reads the clipboard's text.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "clipboardRead",
         Shape::Same, Answer::Json, {}, {}, R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})"},
    Tool{"clipboard_write", "Write the clipboard",
         "Replaces the clipboard's text.",
         R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"],"additionalProperties":false})",
         {false, true, true}, "clipboardWrite", Shape::Same, Answer::Done},
    Tool{"cursor_position", "Pointer position",
         "The pointer's place in global points.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, false}, "cursor",
         Shape::Same, Answer::Json, {}, {},
         R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},"required":["x","y"]})"},
    Tool{"idle_time", "Idle time",
         "Milliseconds since the last input.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, false}, "idle",
         Shape::Same, Answer::Json, {}, {}, R"({"type":"object","properties":{"ms":{"type":"integer"}},"required":["ms"]})"},
    Tool{"permissions", "Permissions",
         "Whether screen and accessibility are granted. Never asks.",
         R"({"type":"object","properties":{},"additionalProperties":false})", {true, false, true}, "permissions",
         Shape::Same, Answer::Json, {}, {},
         R"({"type":"object","properties":{"screen":{"type":"boolean"},"accessibility":{"type":"boolean"}},"required":["screen","accessibility"]})"},
    Tool{"request_permissions", "Ask for permissions",
         "Asks the person for the missing grants and opens their settings.",
         R"({"type":"object","properties":{"grant":{"type":"string","enum":["accessibility","screen"]}},"additionalProperties":false})",
         {false, false, true}, "requestPermissions", Shape::Same, Answer::Done},
};

#undef DH_ID
#undef DH_TARGET
#undef DH_MODIFIERS
#undef DH_OBSERVE
#undef DH_LIST_OUTPUT
#undef DH_QUERY

// Matches the exact spelling, case included, by a linear scan. The pointer leads into kTools
// itself, not to a copy, and callTool depends on that when it turns the pointer into a row index.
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
  // Other names, such as "shift" or "option", pass through unchanged. The view then points into
  // the caller's own string, so the caller has to copy it before overwriting that string;
  // paramsFor does so by building a std::string first.
  return name;
}

// A window or display id as the core reads it: its digits, without leading
// zeros. The schema has let only digits or a non-negative integer through; an
// id beyond what any window carries is refused here, never passed on as
// something the core would not read (it would then take the main display).
void canonicalId(json& arguments, const char* key) {
  auto it = arguments.find(key);
  // An absent key is left absent: paramsFor calls this for both "window" and "display" whatever
  // the tool, and most schemas have at most one of them.
  if (it == arguments.end()) return;
  std::uint64_t id = 0;
  bool fits = true;
  if (it->is_string()) {
    // Stopping at the first value above 32 bits also keeps the 64-bit sum from wrapping on a very
    // long string of digits. "007" gives 7 and is stored as "7"; "4294967296" goes over the limit
    // at its tenth digit. The subtraction of '0' relies on the schema's pattern having let only
    // digits through.
    for (char c : it->get_ref<const std::string&>()) {
      id = id * 10 + static_cast<std::uint64_t>(c - '0');
      if (id > 0xffffffffULL) fits = false;
      if (!fits) break;
    }
  } else {
    // A double holds each integer of the 32-bit range exactly, so the comparison and the
    // conversion lose nothing there. The range is tested before the cast because converting an
    // out-of-range double to an integer is undefined behaviour.
    double d = it->get<double>();
    fits = d <= 4294967295.0;
    if (fits) id = static_cast<std::uint64_t>(d);
  }
  // The message quotes the value as it was given, so this must come before the overwrite below.
  // callTool turns the exception into an error result, and the method is not run.
  if (!fits) throw HelperError("not_found", std::string("no ") + key + " " + it->dump());
  *it = std::to_string(id);
}

// Lists the tools whose schema includes DH_OBSERVE. move_pointer is left out because its schema
// has no such argument, and since the default is filled in after the argument check, a tool listed
// here by mistake would not be stopped by that check.
bool observesByDefault(std::string_view tool) {
  for (std::string_view t : {"element_action", "click", "scroll", "drag", "press_key", "type_text"})
    if (t == tool) return true;
  return false;
}

// Values are moved out of the arguments, never copied: a copy of a value
// nested very deep would recurse.
json paramsFor(const Tool& tool, json arguments) {
  // Ids are normalised while they are still top-level keys; once the event is split off below,
  // "window" lives in another object.
  canonicalId(arguments, "window");
  canonicalId(arguments, "display");
  if (auto m = arguments.find("modifiers"); m != arguments.end())
    for (auto& name : *m) name = std::string(modifierName(name.get_ref<const std::string&>()));
  // Acting tools tell what they changed unless asked not to.
  if (observesByDefault(tool.name) && !arguments.contains("observe")) arguments["observe"] = true;
  if (tool.shape == Shape::Same) return arguments;
  // Splits a flat set of arguments in two. A click with {"window":"12","x":5,"y":6} has gained
  // "observe":true by now and becomes
  // {"window":"12","observe":true,"event":{"type":"click","x":5,"y":6}}. No foreground is added
  // there, because a window was named.
  json params = json::object();
  for (const char* key : {"window", "foreground", "observe"}) {
    if (auto it = arguments.find(key); it != arguments.end()) {
      params[key] = std::move(*it);
      // Moving a value out leaves a null behind under its key, so the key is erased too; otherwise
      // the event would carry a null window, foreground or observe.
      arguments.erase(key);
    }
  }
  // With no window named, a model means the window it sees focused: the
  // input goes there, as a person's would.
  if (!params.contains("window") && !params.contains("foreground")) params["foreground"] = true;
  // Written after the shared keys have been taken out, so the object that is moved next holds the
  // event and nothing else.
  arguments["type"] = std::string(tool.eventType);
  params["event"] = std::move(arguments);
  return params;
}

// A picture's pixels per point across.
std::optional<double> scaleOf(const json& shot) {
  auto width = shot.find("width");
  auto frame = shot.find("frame");
  // A missing or oddly typed size yields no scale at all, and present then leaves "scale" out of
  // the text instead of giving a made-up number.
  if (width == shot.end() || frame == shot.end() || !width->is_number() || !frame->is_object()) return std::nullopt;
  auto w = frame->find("w");
  // A width of zero or less is turned away here, before it becomes the divisor below.
  if (w == frame->end() || !w->is_number() || w->get<double>() <= 0) return std::nullopt;
  // Rounds to four decimals to keep the text short: an image 1280 pixels wide showing a frame 1440
  // points wide gives 0.8889.
  return std::round(width->get<double>() / w->get<double>() * 10000) / 10000;
}

// A text content item.
void appendTextItem(std::string_view text, std::string& out) {
  out.append(R"({"type":"text","text":)");
  // appendJsonString writes the surrounding quotes as well as the escapes, which is why the
  // literal before it ends at the colon.
  appendJsonString(text, out);
  out.push_back('}');
}

// A result of one text item.
std::string textResult(std::string_view text, bool isError = false) {
  std::string out = R"({"content":[)";
  appendTextItem(text, out);
  // Either ending closes the content array that was opened above; the error ending adds the flag
  // beside the array, not inside the text item.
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
      // The observation is shown as text after "done". A method that answers with something other
      // than an object has no such key to find, and falls through to the plain "done".
      if (auto o = result.find("observation"); o != result.end()) return textResult("done\n" + observationText(*o));
      return textResult("done");
    case Answer::Json: {
      // MCP requires structured content to be an object, so an array from "windows" becomes
      // {"windows":[...]}. Just one branch of the condition runs, so the result is moved once.
      json data = result.is_object() ? std::move(result) : json{{std::string(tool.listKey), std::move(result)}};
      std::string text;
      // An answer that cannot be encoded gives an empty optional, which callTool passes on to its
      // caller. It is encoded into its own string first, so no half-written result can get out.
      if (!appendJson(data, text)) return std::nullopt;
      std::string out = R"({"content":[)";
      // The same bytes serve twice: escaped into a string here, and pasted raw as a JSON value
      // after "structuredContent" below. Encoding them a second time would only cost time.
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
      // A field the method left out shows as null here, while the scale is added only when it can
      // be computed.
      json about{{"width", result.value("width", json())}, {"height", result.value("height", json())},
                 {"frame", result.value("frame", json())}};
      if (auto scale = scaleOf(result)) about["scale"] = *scale;
      std::string aboutText;
      auto data = result.find("data");
      // Without a picture there is nothing to present, so the result is an empty optional. The
      // order of the tests matters: data must be found and be a string before get_ref reads it
      // below.
      if (data == result.end() || !data->is_string() || !appendJson(about, aboutText)) return std::nullopt;
      // The list of marks is added after the JSON has been encoded, so this text item is one JSON
      // object followed by plain lines, not a single JSON document.
      if (auto marks = result.find("marks"); marks != result.end()) aboutText += "\n" + marksText(*marks);
      std::string out = R"({"content":[{"type":"image","data":)";
      // The string is passed on as the method gave it. MCP wants base64 here, so the method has to
      // have encoded the picture already; the MIME type written next is fixed to match its JPEG
      // output.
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
      // openAndWait supplies the sentence; the fallback covers an answer object that has none.
      return textResult(result.value("said", std::string("done")));
  }
  // Each enumerator returns from its own case, so this is reached only by a value outside the
  // enum. The switch has no default, which lets a compiler warn when a new Answer is added without
  // a case.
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

// Everything derived from kTools that is worth computing once. The lists are kept as finished JSON
// text, so listing the tools costs no encoding per request.
struct ToolTable {
  std::string structuredList;  // 2025-06-18 on: titles and output schemas
  std::string plainList;       // before 2025-06-18
  // callTool indexes this with the row's position, so there must be exactly one check per row,
  // with none skipped or reordered.
  std::vector<ArgumentCheck> checks;  // in the order of kTools
};

// The schema as listed: the one arguments are checked against, less what a
// model has no use for, which is paid for in every session: no
// "additionalProperties" (an argument the tool does not name is refused,
// naming it), no empty "properties", and an id as the string list_windows
// and list_displays give (its digits and range are still checked, and an
// integer still taken).
json listedSchema(json schema) {
  if (schema.is_object()) {
    schema.erase("additionalProperties");
    if (auto p = schema.find("properties"); p != schema.end() && p->empty()) schema.erase(p);
    if (schema.value("pattern", "") == kIdPattern) {
      schema.erase("pattern");
      schema.erase("minimum");
      schema.erase("maximum");
      schema["type"] = "string";
    }
    for (auto& [key, value] : schema.items()) value = listedSchema(std::move(value));
  } else if (schema.is_array()) {
    for (auto& value : schema) value = listedSchema(std::move(value));
  }
  return schema;
}

// The hints that differ from the protocol's defaults (not read-only,
// destructive, not idempotent, open world); a read-only tool's other two
// mean nothing.
json hintsOf(const Hints& hints) {
  json out = json::object();
  if (hints.readOnly) out["readOnlyHint"] = true;
  if (!hints.readOnly && !hints.destructive) out["destructiveHint"] = false;
  if (!hints.readOnly && hints.idempotent) out["idempotentHint"] = true;
  if (!hints.openWorld) out["openWorldHint"] = false;
  return out;
}

ToolTable buildTools() {
  ToolTable table;
  json structured = json::array(), plain = json::array();
  for (const Tool& t : kTools) {
    json schema = json::parse(t.schema);
    table.checks.emplace_back(schema);
    json listed = listedSchema(std::move(schema));
    json annotations = hintsOf(t.hints);
    json titled = annotations;
    // Before 2025-06-18 a tool's title was one of its annotations.
    titled["title"] = t.title;
    plain.push_back(json{{"name", t.name}, {"description", t.description}, {"inputSchema", listed},
                         {"annotations", std::move(titled)}});
    json tool{{"name", t.name}, {"title", t.title}, {"description", t.description}, {"inputSchema", std::move(listed)}};
    if (!annotations.empty()) tool["annotations"] = std::move(annotations);
    if (!t.outputSchema.empty()) tool["outputSchema"] = json::parse(t.outputSchema);
    structured.push_back(std::move(tool));
  }
  table.structuredList = json{{"tools", std::move(structured)}}.dump();
  table.plainList = json{{"tools", std::move(plain)}}.dump();
  return table;
}

// The static is initialised on the first call, once even if several threads arrive together. If
// the build throws, the static stays uninitialised and the next call tries again. Later calls
// share the constant table without a lock of their own.
const ToolTable& tools() {
  static const ToolTable table = buildTools();
  return table;
}

// Compares byte by byte, so in the default C locale only ASCII letters match across case; an
// accented letter in UTF-8 must be spelled the same. The size test comes first because std::equal
// would otherwise read past the end of a shorter b. The casts matter since std::tolower is
// undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The windows listed now, or none when they cannot be listed.
std::optional<json> windowList(Context& context) {
  // A failed listing is swallowed on purpose: it only helps openAndWait describe what happened,
  // and must not turn a successful open into an error. An answer that is not an array counts as no
  // listing too.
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
  // One that runs is raised, not started again: a second instance is
  // not what "open" asks for, and its window would not be the one answered.
  if (before)
    for (const auto& w : *before)
      if (sameName(w.value("app", std::string()), app) || sameName(w.value("appId", std::string()), app)) {
        handle(context, "activate", json{{"pid", w.value("pid", platform::Pid{0})}});
        return json{{"said", "opened: " + windowSentence(w) + " (it was running: brought to the front)"}};
      }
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
  // The value is copied out before the key is erased, since erasing invalidates the iterator. The
  // key goes even when it is false, so neither screenshot method is handed it.
  const bool marked = marks != params.end() && marks->get<bool>();
  if (marks != params.end()) params.erase(marks);
  if (!marked) return handle(context, "screenshot", params);
  // The schema lets marks stand beside any of the other arguments, so the combination is checked
  // here, before anything is captured. maxWidth is not affected and goes on to the marked method.
  if (!params.contains("window") || params.contains("display") || params.contains("region"))
    throw HelperError("failed", "marks are drawn on a window's screenshot: give window, without display or region");
  return handle(context, "markedScreenshot", params);
}

// Chooses by the method name, not the tool name: open_app arrives here as "open". These two need
// work around the method call; for the rest the prepared parameters go straight to it.
json run(Context& context, const Tool& tool, json params) {
  if (tool.method == "open") return openAndWait(context, std::move(params));
  if (tool.method == "screenshot") return screenshotOf(context, std::move(params));
  return handle(context, std::string(tool.method), params);
}

}  // namespace

// The reference points into the static table, so it stays valid for the rest of the program's
// normal run and the caller need not copy it. The first call may be the one that builds the table.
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

namespace {

// A failure thrown by a method, as the tool's result.
std::optional<std::string> failureOf(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const HelperError& e) {
    return failure(e.code(), e.message(), e.grant(), e.step());
  } catch (const std::exception& e) {
    return failure("failed", e.what(), std::nullopt);
  } catch (...) {
    return failure("failed", "the tool failed", std::nullopt);
  }
}

}  // namespace

std::variant<PreparedCall, std::optional<std::string>> prepareCall(std::string_view name, json arguments) {
  const Tool* tool = findTool(name);
  if (tool == nullptr) return failure("unsupported", "unknown tool " + std::string(name), std::nullopt);
  const auto index = static_cast<std::size_t>(tool - kTools.data());
  if (auto problem = tools().checks[index].problem(arguments))
    return failure("failed", "invalid argument " + *problem + "; nothing was done", std::nullopt);
  try {
    return PreparedCall{index, tool->method, paramsFor(*tool, std::move(arguments))};
  } catch (...) {
    return failureOf(std::current_exception());
  }
}

std::optional<std::string> finishCall(const PreparedCall& call, std::optional<json> answer, std::exception_ptr failed,
                                      bool structured) {
  if (failed != nullptr) return failureOf(failed);
  const Tool& tool = kTools[call.tool];
  try {
    return present(tool, std::move(*answer), structured && !tool.outputSchema.empty());
  } catch (...) {
    return failureOf(std::current_exception());
  }
}

std::optional<std::string> callTool(Context& context, std::string_view name, json arguments,
                                    bool structured) {
  auto prepared = prepareCall(name, std::move(arguments));
  if (auto* answered = std::get_if<std::optional<std::string>>(&prepared)) return std::move(*answered);
  auto& call = std::get<PreparedCall>(prepared);
  std::optional<json> answer;
  std::exception_ptr failed;
  try {
    answer = run(context, kTools[call.tool], std::move(call.params));
  } catch (...) {
    failed = std::current_exception();
  }
  return finishCall(call, std::move(answer), failed, structured);
}

}  // namespace deskhand::mcp
