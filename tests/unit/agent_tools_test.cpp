// The extensions agents use beside the seed's methods: snapshot with states,
// find, waitFor, stable refs and observations, on the fake desktop.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"

namespace deskhand::testing {
namespace {

// Window 10 of app 100 ("Form"), its tree given; window 20 of the same app
// opens and closes only through scripted changes.
json form(const json& children) {
  // The window is described twice, and both parts must agree: the "windows" entry has id 10, and
  // the AXWindow element below points to it through its own "window" field. The children must be a
  // JSON array, as they become that element's children unchanged.
  json f = json::parse(R"({"apps":[{"pid":100,"name":"App"}],
    "windows":[{"id":10,"pid":100,"frame":[0,0,500,500],"title":"Form"}]})");
  f["apps"][0]["windows"] = json::array({json{{"id", "win"}, {"window", 10}, {"AXRole", "AXWindow"},
                                              {"AXTitle", "Form"}, {"children", children}}});
  return f;
}

// A form laid out as a GTK grid lists it: each field before its label, the
// last row first, nothing linking them but their places.
const char* kGridForm = R"([
  {"id":"grid","AXRole":"AXGroup","AXTitle":"Signup","frame":[0,0,400,200],"children":[
    {"id":"pw","AXRole":"AXTextField","AXSubrole":"AXSecureTextField","AXValue":"hunter2","AXNumberOfCharacters":7,
     "frame":[100,50,200,30],"actions":["AXPress"]},
    {"id":"pwLabel","AXRole":"AXStaticText","AXTitle":"Password","frame":[10,50,60,30]},
    {"id":"name","AXRole":"AXTextField","AXValue":"","AXFocused":true,"frame":[100,10,200,30],"actions":["AXPress"]},
    {"id":"nameLabel","AXRole":"AXStaticText","AXTitle":"Name","frame":[10,10,40,30]},
    {"id":"agree","AXRole":"AXCheckBox","AXTitle":"Agree","AXValue":0,"frame":[10,100,80,20],"actions":["AXPress"]},
    {"id":"more","AXRole":"AXButton","AXTitle":"More","AXExpanded":false,"frame":[10,130,80,20],"actions":["AXPress"]},
    {"id":"ok","AXRole":"AXButton","AXTitle":"OK","frame":[300,160,80,30],"actions":["AXPress"]}]}])";

// Gives the first match in the order of the answer, or null. The pointer refers into the array
// passed in, so that array must outlive it; a node without a name counts as having an empty one.
const json* nodeNamed(const json& nodes, const std::string& name) {
  for (const auto& n : nodes)
    if (n.value("name", "") == name) return &n;
  return nullptr;
}

TEST(AgentSnapshot, StatesLayoutNamesAndSecureFill) {
  Harness h(form(json::parse(kGridForm)));
  json r = h.call("snapshot", {{"window", "10"}});
  const json& nodes = r["nodes"];
  // Each unnamed field takes the name of the label on its row, though the
  // label comes after it; a password is "filled" and its text never asked.
  const json* name = nodeNamed(nodes, "Name");
  ASSERT_NE(name, nullptr);
  // A label and the field it names share one name, so the field is picked out by its role as well.
  const json* nameField = nullptr;
  const json* pwField = nullptr;
  for (const auto& n : nodes) {
    if (n["role"] == "textfield" && n.value("name", "") == "Name") nameField = &n;
    if (n["role"] == "textfield" && n.value("name", "") == "Password") pwField = &n;
  }
  ASSERT_NE(nameField, nullptr) << nodes.dump();
  ASSERT_NE(pwField, nullptr) << nodes.dump();
  EXPECT_EQ((*nameField)["states"], json({"focused"}));
  // The fixture gives this field seven characters and a value. The state may come from the count,
  // but the value must neither appear in the answer nor be read from the desktop, which keeps a
  // tally of such reads.
  EXPECT_EQ((*pwField)["states"], json({"filled"}));
  EXPECT_FALSE(pwField->contains("value"));
  EXPECT_EQ(h.desktop.secureValueReads(), 0u);
  EXPECT_EQ((*nodeNamed(nodes, "Agree"))["states"], json({"unchecked"}));
  EXPECT_EQ((*nodeNamed(nodes, "More"))["states"], json({"collapsed"}));
  // A node with no state to tell has no "states" key at all, rather than an empty list.
  EXPECT_FALSE(nodeNamed(nodes, "OK")->contains("states"));
  // The seed's axTree answers as it always did: positional refs, no states,
  // no names by layout.
  json seed = h.call("axTree", {{"window", "10"}});
  // The ref is made of the window's id and a position counted from one, so the node at index 1 is
  // w10.2.
  EXPECT_EQ(seed["nodes"][1]["ref"], "w10.2");
  for (const auto& n : seed["nodes"]) {
    EXPECT_FALSE(n.contains("states"));
    if (n["role"] == "textfield") {
      EXPECT_FALSE(n.contains("name"));
    }
  }
}

TEST(AgentSnapshot, LabelsNameOnlyTheFieldTheyAreBesideOrAbove) {
  // A label above a field names it; one far away, across the window, or
  // already nearer another field does not.
  Harness h(form(json::parse(R"([
    {"AXRole":"AXStaticText","AXTitle":"Above","frame":[10,0,60,20]},
    {"AXRole":"AXTextField","frame":[10,22,200,30]},
    {"AXRole":"AXStaticText","AXTitle":"Far","frame":[0,300,40,20]},
    {"AXRole":"AXTextField","frame":[100,100,200,30]},
    {"AXRole":"AXTextField","AXTitle":"Own name","frame":[100,300,200,20]},
    {"AXRole":"AXStaticText","AXTitle":"Show:","frame":[10,400,40,20]},
    {"AXRole":"AXPopUpButton","AXTitle":"All","AXValue":"All","AXLabel":"Show:","frame":[60,400,100,20]},
    {"AXRole":"AXPopUpButton","AXTitle":"All","AXValue":"All","frame":[170,400,100,20]},
    {"AXRole":"AXStaticText","AXTitle":"Password:","frame":[10,500,80,20]},
    {"AXRole":"AXGroup","AXTitle":"Password field","frame":[100,500,200,24],"children":[
      {"AXRole":"AXTextField","frame":[100,500,200,20]},
      {"AXRole":"AXButton","AXTitle":"Show","frame":[280,502,16,16],"actions":["AXPress"]}]},
    {"AXRole":"AXGroup","AXTitle":"Gallery Ctrl+3","frame":[400,500,37,35],"children":[
      {"AXRole":"AXCheckBox","AXValue":0,"frame":[400,500,37,35],"actions":["AXPress"]}]},
    {"AXRole":"AXGroup","AXTitle":"Tools","frame":[400,550,200,35],"children":[
      {"AXRole":"AXCheckBox","AXValue":0,"frame":[400,550,37,35],"actions":["AXPress"]}]},
    {"AXRole":"AXStaticText","AXTitle":"Both:","frame":[10,600,80,20]},
    {"AXRole":"AXGroup","AXTitle":"Range","frame":[100,600,200,24],"children":[
      {"AXRole":"AXTextField","frame":[100,600,90,20]},
      {"AXRole":"AXTextField","frame":[200,600,90,20]}]}])")));
  json nodes = h.call("snapshot", {{"window", "10"}})["nodes"];
  std::vector<std::string> fields;
  for (const auto& n : nodes)
    if (n["role"] == "textfield" || n["role"] == "popupbutton" || n["role"] == "checkbox")
      fields.push_back(n.value("name", "(none)"));
  // The label the application links to the first pop-up button is its
  // alone: the second, on the same row, has none. A field alone in a group
  // that wraps it takes the label beside the group; two fields in one do
  // not. A check box without a text, alone in a group drawn as it is,
  // goes by the group's name; one in a larger group does not.
  EXPECT_EQ(fields, (std::vector<std::string>{"Above", "(none)", "Own name", "Show:", "(none)", "Password:",
                                              "Gallery Ctrl+3", "(none)", "(none)", "(none)"}));
}

// Names a field only borrowed, as toolkits give them: Qt names every field
// of a titled group box after the box (and says the box labels it), and a
// group box inside another after the outer one (and the groups in it after
// its own title); GTK and Qt name a combo box
// after its current choice. In a snapshot the choice is the value, and the
// name is the label its relation or its row gives, else none (a field no
// label is found for keeps its group's title); a check box on a field's row
// labels it only when its text leads into it (a colon), and a check box
// without a text takes the label on its row. The seed's axTree keeps what
// the toolkit said.
TEST(AgentSnapshot, BorrowedNamesGiveWayToLabels) {
  Harness h(form(json::parse(R"json([
    {"AXRole":"AXGroup","AXTitle":"Limits","frame":[0,0,400,200],"children":[
      {"AXRole":"AXStaticText","AXTitle":"Connections:","frame":[10,20,100,20]},
      {"AXRole":"AXIncrementor","AXTitle":"Limits","AXLabel":"Limits","AXValue":500,"frame":[120,20,60,20]},
      {"AXRole":"AXCheckBox","AXTitle":"Slots:","AXValue":1,"frame":[10,50,100,20],"actions":["AXPress"]},
      {"AXRole":"AXIncrementor","AXTitle":"Limits","AXValue":4,"frame":[120,50,60,20]},
      {"AXRole":"AXStaticText","AXTitle":"Keep for:","frame":[10,80,100,20]},
      {"AXRole":"AXPopUpButton","AXTitle":"days","AXValue":"days","AXLabel":"Limits","frame":[120,80,80,20],"actions":["AXPress"]},
      {"AXRole":"AXTextField","AXTitle":"Limits","frame":[10,150,200,20]},
      {"AXRole":"AXCheckBox","AXTitle":"Limits","AXValue":1,"frame":[10,110,380,30],"actions":["AXPress"],"children":[
        {"AXRole":"AXCheckBox","AXTitle":"Minimize","AXValue":0,"frame":[20,115,100,20],"actions":["AXPress"]}]},
      {"AXRole":"AXCheckBox","AXTitle":"Limits","AXValue":0,"frame":[10,160,380,30],"actions":["AXPress"],"children":[
        {"AXRole":"AXStaticText","AXTitle":"Theme file:","frame":[20,165,80,20]},
        {"AXRole":"AXGroup","AXTitle":"Use a theme","frame":[110,165,200,20],"children":[
          {"AXRole":"AXButton","AXTitle":"...","frame":[290,165,20,20],"actions":["AXPress"]}]}]}]},
    {"AXRole":"AXStaticText","AXTitle":"File type:","frame":[10,220,60,20]},
    {"AXRole":"AXPopUpButton","AXTitle":"ODF (.ods)","AXValue":"ODF (.ods)","frame":[80,220,150,20],"actions":["AXPress"]},
    {"AXRole":"AXPopUpButton","AXTitle":"Inches","AXValue":"Inches","AXLabel":"Units:","frame":[80,300,150,20],"actions":["AXPress"]},
    {"AXRole":"AXPopUpButton","AXTitle":"Left","AXValue":"Left","frame":[80,400,150,20],"actions":["AXPress"]},
    {"AXRole":"AXPopUpButton","AXTitle":"Sort by","AXValue":"Date","frame":[300,400,150,20],"actions":["AXPress"]},
    {"AXRole":"AXStaticText","AXTitle":"Wi-Fi","frame":[10,500,60,20]},
    {"AXRole":"AXCheckBox","AXValue":0,"frame":[80,500,40,20],"actions":["AXPress"]},
    {"AXRole":"AXCheckBox","AXTitle":"Toggle","AXValue":0,"frame":[10,600,60,20],"actions":["AXPress"]},
    {"AXRole":"AXSlider","AXValue":50,"frame":[80,600,200,20]}])json")));
  auto lines = [](const json& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
      if (n["role"] == "statictext") continue;
      std::string line = n["role"].get<std::string>() + " " + n.value("name", "-");
      if (n.contains("value")) line += " =" + n["value"].get<std::string>();
      out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(lines(h.call("snapshot", {{"window", "10"}})["nodes"]),
            (std::vector<std::string>{"group Limits", "incrementor Connections: =500", "checkbox Slots: =1",
                                      "incrementor Slots: =4", "popupbutton Keep for: =days",
                                      "textfield Limits", "checkbox - =1", "checkbox Minimize =0",
                                      "checkbox Use a theme =0", "group Use a theme", "button ...",
                                      "popupbutton File type: =ODF (.ods)", "popupbutton Units: =Inches",
                                      "popupbutton - =Left", "popupbutton Sort by =Date", "checkbox Wi-Fi =0",
                                      "checkbox Toggle =0", "slider - =50"}));
  json found = h.call("find", {{"window", "10"}, {"role", "popupbutton"}, {"name", "Keep for:"}, {"exact", true}});
  ASSERT_EQ(found["matches"].size(), 1u) << found.dump();
  EXPECT_EQ(found["matches"][0]["value"], "days");
  EXPECT_EQ(lines(h.call("axTree", {{"window", "10"}})["nodes"]),
            (std::vector<std::string>{"group Limits", "incrementor Limits =500", "checkbox Slots: =1",
                                      "incrementor Limits =4", "popupbutton days", "textfield Limits",
                                      "checkbox Limits =1", "checkbox Minimize =0", "checkbox Limits =0",
                                      "group Use a theme", "button ...", "popupbutton ODF (.ods)",
                                      "popupbutton Inches", "popupbutton Left", "popupbutton Sort by =Date",
                                      "checkbox - =0", "checkbox Toggle =0", "slider - =50"}));
}

TEST(AgentRefs, OneElementKeepsOneRefAcrossViewsAndActs) {
  Harness h(form(json::parse(kGridForm)));
  json snap = h.call("snapshot", {{"window", "10"}});
  // The ref is copied out as a string, to be compared with what the later calls answer.
  std::string ok = nodeNamed(snap["nodes"], "OK")->at("ref");
  EXPECT_EQ(ok.front(), 'e');
  // The button is titled "OK" and the query says "ok": an exact match wants the whole name but
  // ignores case.
  json found = h.call("find", {{"window", "10"}, {"role", "button"}, {"name", "ok"}, {"exact", true}});
  ASSERT_EQ(found["matches"].size(), 1u);
  EXPECT_EQ(found["matches"][0]["ref"], ok);
  // Comparing the whole node lists checks every ref at once, along with names, states and order.
  EXPECT_EQ(h.call("snapshot", {{"window", "10"}})["nodes"], snap["nodes"]);
  // The seed's axTree does not disturb them, and they act on their element.
  h.call("axTree", {{"window", "10"}});
  EXPECT_EQ(h.call("axAction", {{"ref", ok}, {"action", "press"}}), json::object());
  auto pressed = h.desktop.effectsOf("performAction");
  ASSERT_EQ(pressed.size(), 1u);
  // The desktop records the fixture's own id, not the ref, which shows that the ref led to the
  // right element.
  EXPECT_EQ(pressed[0]["element"], "ok");
  EXPECT_EQ(h.error("axAction", {{"ref", "e999999"}, {"action", "press"}}).code, "stale_ref");
}

TEST(AgentFind, MatchesByRoleTextAndStateWithPaths) {
  Harness h(form(json::parse(kGridForm)));
  // Each query is run against window 10, and the names must come back in exactly this order.
  // Together the cases show that a role may be given as "AXButton" or "button", that text matches
  // in part and without regard to case ("mor" finds "More"), and that several conditions must all
  // hold.
  struct Case {
    json query;
    std::vector<std::string> names;
  } cases[] = {
      {{{"role", "AXButton"}}, {"More", "OK"}},
      {{{"text", "PASS"}}, {"Password", "Password"}},  // the label, and the field it names
      {{{"name", "mor"}, {"role", "button"}}, {"More"}},
      {{{"name", "ok"}, {"exact", true}}, {"OK"}},
      {{{"state", "unchecked"}, {"role", "checkbox"}}, {"Agree"}},
      {{{"state", "filled"}, {"role", "textfield"}}, {"Password"}},
      {{{"state", "focused"}, {"role", "textfield"}}, {"Name"}},
      {{{"name", "nothing like it"}}, {}},
  };
  for (auto& c : cases) {
    // The query is copied before the window is added, so a failure prints the case as it is
    // written above.
    json params = c.query;
    params["window"] = "10";
    json r = h.call("find", params);
    std::vector<std::string> names;
    for (const auto& m : r["matches"]) names.push_back(m.value("name", ""));
    EXPECT_EQ(names, c.names) << c.query.dump();
  }
  json ok = h.call("find", {{"window", "10"}, {"name", "OK"}, {"exact", true}})["matches"][0];
  // The path holds the names of the elements around the match. The window's own title, "Form", is
  // not part of it.
  EXPECT_EQ(ok["path"], json({"Signup"}));
  EXPECT_TRUE(ok.contains("frame"));
  EXPECT_FALSE(ok.contains("depth"));
}

TEST(AgentFind, SearchesPastTheSnapshotBudgetAndCapsItsMatches) {
  json rows = json::array();
  // Two pairs that each start with a string become one JSON object, so each push adds one button.
  for (int i = 0; i < 600; ++i) rows.push_back({{"AXRole", "AXButton"}, {"AXTitle", "Row " + std::to_string(i)}});
  Harness h(form(rows));
  // Row 550 lies beyond what a snapshot lists by default, while the find below, given no budget
  // either, still reaches it.
  EXPECT_EQ(nodeNamed(h.call("snapshot", {{"window", "10"}})["nodes"], "Row 550"), nullptr);
  json r = h.call("find", {{"window", "10"}, {"name", "row 550"}, {"exact", true}});
  ASSERT_EQ(r["matches"].size(), 1u);
  // All 600 rows are buttons, so a limit of 3 leaves matches out, and "more" has to say so.
  json capped = h.call("find", {{"window", "10"}, {"role", "button"}, {"limit", 3}});
  EXPECT_EQ(capped["matches"].size(), 3u);
  EXPECT_EQ(capped["more"], true);
  // A budget of 100 nodes ends the search long before row 550. "truncated" lets the caller tell
  // this empty answer from one where the whole window was searched.
  json budget = h.call("find", {{"window", "10"}, {"name", "row 550"}, {"maxNodes", 100}});
  EXPECT_TRUE(budget["matches"].empty());
  EXPECT_EQ(budget["truncated"], true);
}

TEST(AgentParams, ExtensionsNameWhatIsWrong) {
  Harness h(form(json::parse(kGridForm)));
  // A null message means that only the code is checked. Where a message is given it must match
  // word for word, so changing the wording of an error means changing it here too.
  struct Case {
    const char* method;
    json params;
    const char* code;
    const char* message;
  } cases[] = {
      {"find", {{"window", "10"}}, "failed", "say what to look for: \"role\", \"name\", \"value\" or \"text\""},
      {"find", {{"window", "10"}, {"name", "x"}, {"nmae", "y"}}, "failed", "find has no parameter \"nmae\""},
      {"find", {{"window", "10"}, {"name", ""}}, "failed", "\"name\" must be non-empty text"},
      {"find", {{"window", "10"}, {"name", "x"}, {"state", "on"}}, "failed", nullptr},
      {"find", {{"window", "10"}, {"name", "x"}, {"limit", 0}}, "failed", "\"limit\" must be a number from 1 to 200"},
      {"find", {{"name", "x"}}, "not_found", "name a window"},
      {"find", {{"window", "77"}, {"name", "x"}}, "not_found", nullptr},
      {"snapshot", {{"window", "10"}, {"states", true}}, "failed", "snapshot has no parameter \"states\""},
      {"waitFor", {{"until", "soon"}}, "failed", nullptr},
      {"waitFor", {{"until", "window"}}, "failed", "say which window: \"window\", \"title\", \"app\" or \"pid\""},
      {"waitFor", {{"until", "window"}, {"title", "x"}, {"timeout", 61}}, "failed",
       "\"timeout\" must be a number from 0 to 60"},
      {"waitFor", {{"until", "quiet"}, {"window", "10"}, {"name", "x"}}, "failed", "waitFor has no parameter \"name\""},
      {"axAction", {{"ref", "e1"}, {"action", "press"}, {"observe", "yes"}}, "failed",
       "\"observe\" must be true or false"},
  };
  for (const auto& c : cases) {
    ErrorSeen e = h.error(c.method, c.params);
    EXPECT_EQ(e.code, c.code) << c.params.dump();
    if (c.message != nullptr) {
      EXPECT_EQ(e.message, c.message) << c.params.dump();
    }
  }
  // The last case asks for a press with a bad "observe". It must be refused before anything is
  // done, so the desktop has no press on record.
  EXPECT_TRUE(h.desktop.effectsOf("performAction").empty());
}

// A button that makes changes when pressed, some after a pause.
json scripted(const json& onPress, json more = json::array()) {
  // The button has to stay first, since the script is attached to it by index. Extra elements go
  // after the box, which fixes the order in which answers list them.
  json children = json::parse(R"([{"id":"go","AXRole":"AXButton","AXTitle":"Go","actions":["AXPress"]},
    {"id":"status","AXRole":"AXStaticText","AXTitle":"Idle"},
    {"id":"box","AXRole":"AXGroup","AXTitle":"Box","children":[]}])");
  // The script is keyed by the action's name, so it runs on AXPress and on nothing else.
  children[0]["onAction"] = {{"AXPress", onPress}};
  for (auto& m : more) children.push_back(m);
  return form(children);
}

// An exact find is used, so the ref is one the extensions hand out and not a positional one. The
// check does not stop the test, because gtest's ASSERT macros need a function that returns void;
// the empty string then avoids indexing an empty list.
std::string refOf(Harness& h, const std::string& name) {
  json r = h.call("find", {{"window", "10"}, {"name", name}, {"exact", true}});
  EXPECT_EQ(r["matches"].size(), 1u) << name;
  return r["matches"].empty() ? "" : r["matches"][0]["ref"].get<std::string>();
}

TEST(AgentWait, ElementsAppearGoAndReachStates) {
  Harness h(scripted(json::parse(R"([
    {"after":150,"add":{"parent":"box","element":{"id":"done","AXRole":"AXStaticText","AXTitle":"Done"}}},
    {"after":150,"set":{"id":"status","AXTitle":"Working"}},
    {"after":300,"remove":"status"},
    {"after":300,"set":{"id":"check","AXValue":1}}])"),
                       json::parse(R"([{"id":"check","AXRole":"AXCheckBox","AXTitle":"Ready","AXValue":0}])")));
  // Before anything happens, a short wait times out.
  EXPECT_EQ(h.error("waitFor", {{"until", "element"}, {"window", "10"}, {"name", "Done"}, {"timeout", 0.2}}).code,
            "timeout");
  // The press starts the script: "Done" and the new title "Working" are due at 150, the removal
  // and the tick at 300.
  h.call("axAction", {{"ref", refOf(h, "Go")}, {"action", "press"}});
  // This wait also prepares the next one. "Working" is due at the same time as "Done"; before
  // that, no element has the name whose going is waited for.
  json found = h.call("waitFor", {{"until", "element"}, {"window", "10"}, {"name", "done"}, {"exact", true}});
  EXPECT_EQ(found["element"]["name"], "Done");
  EXPECT_EQ(found["element"]["path"], json({"Box"}));
  EXPECT_TRUE(found.contains("waitedMs"));
  h.call("waitFor", {{"until", "elementGone"}, {"window", "10"}, {"name", "Working"}});
  // The box is there from the start with value 0, so its name alone would match at once. The state
  // makes the wait last until the script sets the value to 1.
  json checked = h.call("waitFor", {{"until", "element"}, {"window", "10"}, {"name", "Ready"}, {"state", "checked"}});
  EXPECT_EQ(checked["element"]["states"], json({"checked"}));
  // Nothing changes any more: the window is quiet.
  EXPECT_TRUE(h.call("waitFor", {{"until", "quiet"}, {"window", "10"}, {"settle", 100}}).contains("waitedMs"));
}

TEST(AgentWait, WindowsOpenAndCloseAndAWindowClosingEndsAnElementWait) {
  Harness h(scripted(json::parse(R"([
    {"after":100,"window":{"id":20,"pid":100,"frame":[50,50,200,100],"title":"Saved Report"}},
    {"after":400,"closeWindow":10}])")));
  h.call("axAction", {{"ref", refOf(h, "Go")}, {"action", "press"}});
  // "saved" finds "Saved Report" and "app" finds "App", so titles are matched in part and both
  // without regard to case.
  json opened = h.call("waitFor", {{"until", "window"}, {"title", "saved"}, {"app", "app"}});
  // The fixture gives the id as the number 20, but answers carry window ids as text.
  EXPECT_EQ(opened["window"]["id"], "20");
  // Window 10 closes while an element that never comes is waited for in it.
  ErrorSeen closed = h.error("waitFor", {{"until", "element"}, {"window", "10"}, {"name", "never"}, {"timeout", 5}});
  EXPECT_EQ(closed.code, "not_found");
  EXPECT_EQ(closed.message, "window 10 closed while waiting");
  // Window 10 has already closed by now, so there is nothing left to wait for.
  h.call("waitFor", {{"until", "windowGone"}, {"window", "10"}, {"timeout", 1}});
  // Window 20 is still open under the title "Saved Report", so this wait must run out. The message
  // repeats the timeout in seconds.
  EXPECT_EQ(h.error("waitFor", {{"until", "windowGone"}, {"title", "Saved"}, {"timeout", 0.1}}).message,
            "the window did not go within 0.1 s");
}

// An application that does not answer (busy, stopped) is waited through
// until the wait's own time is up, and the answer says it never answered:
// neither an early "not responding" nor a quiet window.
TEST(AgentWait, AnApplicationThatDoesNotAnswerIsWaitedForAndNamed) {
  json f = form(json::array());
  f["apps"][0]["windows"][0].erase("children");
  f["apps"][0]["windows"][0]["AXChildren"] = json{{"$error", -25204}};
  Harness h(f);
  struct Case {
    json params;
    std::string message;
  } cases[] = {
      {{{"until", "element"}, {"window", "10"}, {"name", "Done"}, {"timeout", 0.3}},
       "no such element appeared within 0.3 s; App is not responding"},
      {{{"until", "elementGone"}, {"window", "10"}, {"name", "Busy"}, {"timeout", 0.3}},
       "the element did not go within 0.3 s; App is not responding"},
      {{{"until", "quiet"}, {"window", "10"}, {"settle", 50}, {"timeout", 0.3}},
       "the window's tree did not stop changing within 0.3 s; App is not responding"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    ErrorSeen e = h.error("waitFor", c.params);
    EXPECT_EQ(e.code, "timeout") << c.params.dump();
    EXPECT_EQ(e.message, c.message) << c.params.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << c.params.dump();
  }
}

TEST(AgentWait, TheHostGivingUpEndsAWait) {
  Harness h(form(json::parse(kGridForm)));
  // Another thread sets this flag while the wait reads it, so it has to be atomic. The context
  // holds only its address, so the flag must outlive the call.
  std::atomic<bool> cancelled{false};
  h.context.cancelled = &cancelled;
  std::thread giveUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancelled = true;
  });
  // The timeout of 30 is far beyond the 100 ms after which the flag is set, so the error must come
  // from cancelling and not from time running out.
  ErrorSeen e = h.error("waitFor", {{"until", "element"}, {"window", "10"}, {"name", "never"}, {"timeout", 30}});
  // Joined before the checks: destroying a thread that is still joinable ends the whole program.
  giveUp.join();
  EXPECT_EQ(e.code, "failed");
  EXPECT_EQ(e.message, "cancelled");
}

TEST(AgentObserve, AnActionTellsWhatItChanged) {
  Harness h(scripted(json::parse(R"([
    {"add":{"parent":"box","element":{"id":"done","AXRole":"AXStaticText","AXTitle":"Done"}}},
    {"set":{"id":"status","AXTitle":"Finished"}},
    {"remove":"gone"},
    {"set":{"id":"field","AXFocused":true}},
    {"set":{"id":"pin","AXNumberOfCharacters":4}},
    {"window":{"id":20,"pid":100,"frame":[50,50,200,100],"title":"Report"}}])"),
                       json::parse(R"([{"id":"gone","AXRole":"AXButton","AXTitle":"Cancel"},
                                       {"id":"field","AXRole":"AXTextField","AXTitle":"Notes"},
                                       {"id":"pin","AXRole":"AXTextField","AXSubrole":"AXSecureTextField","AXTitle":"PIN",
                                        "AXValue":"","AXNumberOfCharacters":0}])")));
  // Both refs are taken before the press, because the press renames "Idle" and a search for that
  // name would then find nothing.
  const std::string go = refOf(h, "Go");
  const std::string status = refOf(h, "Idle");
  json r = h.call("axAction", {{"ref", go}, {"action", "press"}, {"observe", true}});
  const json& o = r["observation"];
  EXPECT_EQ(o["window"], "10");
  ASSERT_EQ(o["added"].size(), 1u) << o.dump();
  EXPECT_EQ(o["added"][0]["name"], "Done");
  // The three are the status text, the notes field that gains the focus and the PIN field, in the
  // order of the tree. That order is why index 0 is the status and index 2 the PIN.
  ASSERT_EQ(o["changed"].size(), 3u) << o.dump();
  EXPECT_EQ(o["changed"][0]["ref"], status);  // the same element, renamed: the same ref
  EXPECT_EQ(o["changed"][0]["name"], "Finished");
  // A secure field that was filled has changed, though its text is never read.
  EXPECT_EQ(o["changed"][2]["name"], "PIN");
  EXPECT_EQ(o["changed"][2]["states"], json({"filled"}));
  EXPECT_EQ(h.desktop.secureValueReads(), 0u);
  // The ref's value is not fixed by the test, so it is taken from the answer itself. The
  // comparison then pins down the rest: one removed element, with this role and name and no other
  // keys.
  EXPECT_EQ(o["removed"], json::parse(R"([{"ref":")" + o["removed"][0]["ref"].get<std::string>() +
                                      R"(","role":"button","name":"Cancel"}])"));
  // The focus is reported by itself as well as among the changes, and names the field that now has
  // it.
  EXPECT_EQ(o["focus"]["name"], "Notes");
  ASSERT_EQ(o["windowsOpened"].size(), 1u);
  EXPECT_EQ(o["windowsOpened"][0]["id"], "20");
  EXPECT_EQ(o["settled"], true);
  // Asked not to observe, or not asked, the answer is the seed's.
  EXPECT_EQ(h.call("axAction", {{"ref", go}, {"action", "press"}, {"observe", false}}), json::object());
}

// A press whose window opens a moment later (an application busy building
// it sends nothing meanwhile): the report waits for the first sign of the
// action, within its bound, and tells the window; a window that never stops
// changing is cut at the bound and says so.
TEST(AgentObserve, WhatComesLateIsWaitedForWithinTheBound) {
  Harness late(scripted(json::parse(R"([
    {"after":400,"window":{"id":20,"pid":100,"frame":[50,50,200,100],"title":"Save As"}}])")));
  json r = late.call("axAction", {{"ref", refOf(late, "Go")}, {"action", "press"}, {"observe", true}});
  const json& o = r["observation"];
  ASSERT_TRUE(o.contains("windowsOpened")) << o.dump();
  EXPECT_EQ(o["windowsOpened"][0]["id"], "20");
  EXPECT_EQ(o["settled"], true);
  EXPECT_GE(o["observedMs"].get<int>(), 400);

  json busy = json::array();
  for (int at = 0; at <= 2000; at += 15)
    busy.push_back({{"after", at}, {"set", {{"id", "status"}, {"AXTitle", "step " + std::to_string(at)}}}});
  Harness churning(scripted(busy));
  const auto start = std::chrono::steady_clock::now();
  json c = churning.call("axAction", {{"ref", refOf(churning, "Go")}, {"action", "press"}, {"observe", true}});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(c["observation"]["settled"], false) << c.dump();
  EXPECT_GE(c["observation"]["observedMs"].get<int>(), 1000);
  EXPECT_LT(took, std::chrono::milliseconds(1800)) << "the bound holds";
}

// The window read after one action is the next one's "before" while its
// application has sent nothing since: an agent's actions in a row read the
// window once each, not twice. What changed in between (another action,
// the application on its own) is read anew and never told as the action's.
TEST(AgentObserve, TheLastReadIsTheNextBeforeWhileNothingChanged) {
  Harness h(scripted(json::parse(R"([{"add":{"parent":"box","element":{"AXRole":"AXStaticText","AXTitle":"Pressed"}}}])"),
                     json::parse(R"([{"id":"other","AXRole":"AXButton","AXTitle":"Other","actions":["AXPress"],
                                      "onAction":{"AXPress":[{"set":{"id":"status","AXTitle":"Elsewhere"}}]}}])")));
  const std::string go = refOf(h, "Go"), other = refOf(h, "Other");
  auto calls = [&](const json& params) {
    const auto before = h.desktop.accessibilityCalls();
    json r = h.call("axAction", params);
    return std::make_pair(h.desktop.accessibilityCalls() - before, r);
  };
  auto [first, r1] = calls({{"ref", go}, {"action", "press"}, {"observe", true}});
  ASSERT_EQ(r1["observation"]["added"].size(), 1u) << r1.dump();
  auto [second, r2] = calls({{"ref", go}, {"action", "press"}, {"observe", true}});
  ASSERT_EQ(r2["observation"]["added"].size(), 1u) << r2.dump();
  EXPECT_FALSE(r2["observation"].contains("changed")) << r2.dump();
  EXPECT_LT(second * 3, first * 2) << "the second read the window once: " << first << " then " << second;
  // A change between the actions: read anew, not the second's own.
  h.call("axAction", {{"ref", other}, {"action", "press"}});
  json r3 = h.call("axAction", {{"ref", go}, {"action", "press"}, {"observe", true}});
  ASSERT_EQ(r3["observation"]["added"].size(), 1u) << r3.dump();
  EXPECT_FALSE(r3["observation"].contains("changed")) << "the rename came before: " << r3.dump();
}

TEST(AgentObserve, InputObservesTheWindowItGoesTo) {
  Harness h(form(json::parse(kGridForm)));
  // The point (20, 20) falls on the "Name" label, which covers x 10 to 50 and y 10 to 40. The form
  // has no script, so nothing changes, and "added" is left out of the answer instead of being an
  // empty list.
  json r = h.call("input", {{"window", "10"}, {"foreground", true}, {"observe", true},
                            {"event", {{"type", "click"}, {"x", 20}, {"y", 20}}}});
  EXPECT_EQ(r["observation"]["window"], "10");
  EXPECT_FALSE(r["observation"].contains("added"));
  // An action that closes its window says so.
  Harness closing(scripted(json::parse(R"([{"closeWindow":10}])")));
  // The window that would be observed is gone after the press, so the answer reports the closing
  // instead of failing.
  json c = closing.call("axAction", {{"ref", refOf(closing, "Go")}, {"action", "press"}, {"observe", true}});
  EXPECT_EQ(c["observation"]["closed"], true);
  EXPECT_EQ(c["observation"]["windowsClosed"], json({"10"}));
}

}  // namespace
}  // namespace deskhand::testing

namespace deskhand::testing {
namespace {

// A window that can be moved, resized, minimized and closed, because its element has the
// attributes for it. The position and size match the frame of 0, 0, 500, 500 that form gives the
// window.
json managed() {
  json f = form(json::parse(R"([{"AXRole":"AXButton","AXTitle":"OK"}])"));
  auto& win = f["apps"][0]["windows"][0];
  win["AXPosition"] = {{"$point", {0, 0}}};
  win["AXSize"] = {{"$size", {500, 500}}};
  win["AXMinimized"] = false;
  // This refers by id to the button defined below, which stands in "elements" and not among the
  // window's children.
  win["AXCloseButton"] = {{"$ref", "close"}};
  // Pressing the button closes window 10 only after a pause of 50, so the window is still there
  // just after the press.
  f["elements"] = json::array({{{"id", "close"}, {"AXRole", "AXButton"}, {"actions", {"AXPress"}},
                                {"onAction", {{"AXPress", {{{"after", 50}, {"closeWindow", 10}}}}}}}});
  return f;
}

TEST(AgentWindows, MoveResizeMinimizeRestoreAndCloseAreReadBack) {
  Harness h(managed());
  json moved = h.call("windowAction", {{"window", "10"}, {"action", "move"}, {"x", 40}, {"y", 30}});
  EXPECT_EQ(moved["window"]["frame"], json::parse(R"({"x":40,"y":30,"w":500,"h":500})"));
  EXPECT_FALSE(moved.contains("adjusted"));
  // The window may be given as a number as well as text. The frame expected next keeps x 40 and y
  // 30 from the move, so the steps of this test depend on their order.
  json sized = h.call("windowAction", {{"window", 10}, {"action", "resize"}, {"w", 320}, {"h", 200}});
  EXPECT_EQ(sized["window"]["frame"], json::parse(R"({"x":40,"y":30,"w":320,"h":200})"));
  EXPECT_EQ(h.call("windowAction", {{"window", "10"}, {"action", "minimize"}})["window"]["minimized"], true);
  EXPECT_EQ(h.call("windowAction", {{"window", "10"}, {"action", "restore"}})["window"]["minimized"], false);
  EXPECT_EQ(h.call("windowAction", {{"window", "10"}, {"action", "close"}}), json({{"closed", true}}));
  // The close must have taken effect by the time its answer came: the very next call no longer
  // finds the window.
  EXPECT_EQ(h.error("windowAction", {{"window", "10"}, {"action", "raise"}}).code, "not_found");
}

TEST(AgentWindows, RefusalsAndWhatWasNotDone) {
  Harness h(managed());
  // The window element refuses the write: nothing moved.
  h.desktop.element("win").results["AXPosition"] = platform::ax::kAttributeUnsupported;
  EXPECT_EQ(h.error("windowAction", {{"window", "10"}, {"action", "move"}, {"x", 1}, {"y", 2}}),
            (ErrorSeen{"unsupported", "this desktop cannot move that window", std::nullopt}));
  h.desktop.element("win").results.erase("AXPosition");
  h.desktop.clearEffects();
  struct Case {
    json params;
    const char* message;
  } cases[] = {
      {{{"window", "10"}, {"action", "fly"}}, "\"action\" must be one of move, resize, minimize, restore, raise, close"},
      {{{"window", "10"}, {"action", "move"}, {"x", 1}}, "\"y\" must be a number of points"},
      {{{"window", "10"}, {"action", "move"}, {"x", 1}, {"y", 1}, {"w", 3}}, "\"w\" is not used by move"},
      {{{"window", "10"}, {"action", "resize"}, {"w", 0}, {"h", 5}}, "\"w\" and \"h\" must be at least 1"},
      {{{"window", "10"}, {"action", "close"}, {"x", 1}}, "\"x\" is not used by close"},
      // Sizes and places within the displays (one of 1920 x 1080): a window
      // of 30000 x 30000 would make the window system hold gigabytes.
      {{{"window", "10"}, {"action", "resize"}, {"w", 30000}, {"h", 30000}},
       "\"w\" and \"h\" must be at most 1920 and 1080 (the displays' extent)"},
      {{{"window", "10"}, {"action", "resize"}, {"w", 500}, {"h", 1081}},
       "\"w\" and \"h\" must be at most 1920 and 1080 (the displays' extent)"},
      {{{"window", "10"}, {"action", "move"}, {"x", 1920}, {"y", 0}},
       "\"x\" and \"y\" must be a point of the displays' extent (0,0 to 1920,1080)"},
      {{{"window", "10"}, {"action", "move"}, {"x", 10}, {"y", -0.5}},
       "\"x\" and \"y\" must be a point of the displays' extent (0,0 to 1920,1080)"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.error("windowAction", c.params).message, c.message) << c.params.dump();
  EXPECT_TRUE(h.desktop.effectsOf("setAttribute").empty()) << "nothing was asked of the window manager";
  // Two displays side by side: the box around both.
  json two = managed();
  two["displays"] = {{{"id", 1}, {"frame", {0, 0, 1440, 900}}, {"main", true}}, {{"id", 2}, {"frame", {1440, -100, 1920, 1080}}}};
  Harness wide(two);
  EXPECT_EQ(wide.call("windowAction", {{"window", "10"}, {"action", "resize"}, {"w", 3360}, {"h", 1080}})["window"]["frame"]["w"], 3360);
  EXPECT_EQ(wide.call("windowAction", {{"window", "10"}, {"action", "move"}, {"x", 3000}, {"y", -100}})["window"]["frame"]["y"], -100);
  EXPECT_EQ(wide.error("windowAction", {{"window", "10"}, {"action", "resize"}, {"w", 3361}, {"h", 10}}).message,
            "\"w\" and \"h\" must be at most 3360 and 1080 (the displays' extent)");
  EXPECT_EQ(h.error("windowAction", {{"window", "99"}, {"action", "raise"}}).code, "not_found");
}

}  // namespace
}  // namespace deskhand::testing
