#include <gtest/gtest.h>

#include "harness.h"

namespace deskhand::testing {
namespace {

// Refs follow the order of the children, from ok as w10.1 to sent as w10.8, so inserting an
// element shifts the refs in the tests. The results object gives the platform code that a named
// action or attribute write returns. Where actions is an $error object, reading the list of
// actions itself fails with that code.
const char* kDesk = R"({
  "apps":[{"pid":100,"name":"App","windows":[{"id":"win","window":10,"AXRole":"AXWindow","children":[
    {"id":"ok","AXRole":"AXButton","AXTitle":"OK","actions":["AXPress","AXShowMenu"]},
    {"id":"field","AXRole":"AXTextField","AXValue":"old","actions":[]},
    {"id":"closed","AXRole":"AXButton"},
    {"id":"odd","AXRole":"AXButton","actions":["AXPress"],
     "results":{"AXPress":-25200,"AXScrollToVisible":-25206,"AXExpanded":-25205,"AXFocused":-25211}},
    {"id":"hung","AXRole":"AXButton","AXTitle":"Hung","actions":{"$error":-25204}},
    {"id":"mute","AXRole":"AXButton","AXTitle":"Mute","actions":{"$error":-25200}},
    {"id":"off","AXRole":"AXButton","AXTitle":"Off","AXEnabled":false,"actions":["AXPress","AXShowMenu"]},
    {"id":"sent","AXRole":"AXButton","AXTitle":"Sent","actions":["AXPress","AXShowMenu"],
     "results":{"AXPress":-25290,"AXShowMenu":-25291,"AXExpanded":-25292,"AXFocused":-25200}}
  ]}]}],
  "windows":[{"id":10,"pid":100,"frame":[0,0,500,500]}]})";

class ElementActions : public ::testing::Test {
 protected:
  ElementActions() : h(json::parse(kDesk)) {
    // Fills the ref table. Without this call every ref below would be answered as stale.
    h.call("axTree", {{"window", "10"}});
    // Done after the read, so w10.3 has a ref that resolves but an element that no longer answers.
    h.desktop.element("closed").gone = true;  // its window closed after the snapshot
  }
  Harness h;
};

TEST_F(ElementActions, EachActionMakesItsOnePlatformCall) {
  struct Case {
    json params;
    std::string effect, name;
    json value;
  } cases[] = {
      {{{"ref", "w10.1"}, {"action", "press"}}, "performAction", "AXPress", nullptr},
      {{{"ref", "w10.1"}, {"action", "showMenu"}}, "performAction", "AXShowMenu", nullptr},
      {{{"ref", "w10.2"}, {"action", "focus"}}, "setAttribute", "AXFocused", true},
      {{{"ref", "w10.2"}, {"action", "setValue"}, {"value", "new"}}, "setAttribute", "AXValue", "new"},
      {{{"ref", "w10.2"}, {"action", "setValue"}}, "setAttribute", "AXValue", ""},
      {{{"ref", "w10.2"}, {"action", "setValue"}, {"value", 5}}, "setAttribute", "AXValue", ""},
      {{{"ref", "w10.2"}, {"action", "expand"}}, "setAttribute", "AXExpanded", true},
      {{{"ref", "w10.2"}, {"action", "collapse"}}, "setAttribute", "AXExpanded", false},
      {{{"ref", "w10.2"}, {"action", "scrollIntoView"}}, "performAction", "AXScrollToVisible", nullptr},
  };
  // Focus, setValue, expand, collapse and scrollIntoView work on the field although its action
  // list is empty; press and showMenu do need their action listed. A missing or numeric value is
  // written as an empty string. A null expected value means that the call carries none to compare.
  for (const auto& c : cases) {
    h.desktop.clearEffects();
    // A copy taken before the action, to compare with the table afterwards.
    auto table = h.state.refTable;
    EXPECT_EQ(h.call("axAction", c.params), json::object());
    auto performed = h.desktop.effectsOf("performAction");
    auto written = h.desktop.effectsOf("setAttribute");
    // The sum covers both kinds of call, so an action that both wrote an attribute and performed
    // something would fail here.
    ASSERT_EQ(performed.size() + written.size(), 1u) << c.params.dump();
    json e = performed.empty() ? written[0] : performed[0];
    EXPECT_EQ(e["effect"], c.effect);
    EXPECT_EQ(e[c.effect == "performAction" ? "action" : "attribute"], c.name);
    if (!c.value.is_null()) {
      EXPECT_EQ(e["value"], c.value);
    }
    EXPECT_EQ(h.state.refTable, table) << "an action changes no references";
  }
}

TEST_F(ElementActions, Errors) {
  const std::string perm = "Accessibility is not allowed for Vantrell";
  struct Case {
    json params;
    ErrorSeen want;
  } cases[] = {
      {{{"action", "press"}}, {"failed", "axAction needs ref and action", {}}},
      {{{"ref", "w10.1"}, {"action", 1}}, {"failed", "axAction needs ref and action", {}}},
      {{{"ref", "w10.9"}, {"action", "bogus"}}, {"stale_ref", "ref w10.9 is stale; read the window again", {}}},
      {{{"ref", "nope"}, {"action", "press"}}, {"stale_ref", "not a ref: nope", {}}},
      {{{"ref", "w10.2"}, {"action", "press"}}, {"unsupported", "w10.2 cannot be pressed", {}}},
      {{{"ref", "w10.2"}, {"action", "showMenu"}}, {"unsupported", "w10.2 has no menu", {}}},
      {{{"ref", "w10.1"}, {"action", "Press"}}, {"unsupported", "unknown action Press", {}}},
      {{{"ref", "w10.1"}, {"action", "scrollintoview"}}, {"unsupported", "unknown action scrollintoview", {}}},
      {{{"ref", "w10.3"}, {"action", "focus"}}, {"stale_ref", "w10.3 is gone; read the window again", {}}},
      {{{"ref", "w10.4"}, {"action", "press"}},
       {"failed", "press on w10.4 failed (-25200)", {}}},
      {{{"ref", "w10.4"}, {"action", "scrollIntoView"}}, {"unsupported", "w10.4 does not support scrollIntoView", {}}},
      {{{"ref", "w10.4"}, {"action", "expand"}}, {"unsupported", "w10.4 does not support expand", {}}},
      {{{"ref", "w10.4"}, {"action", "focus"}}, {"permission", perm, "accessibility"}},
      // An element whose actions cannot be read because it is gone, or whose
      // application does not answer, is answered as for the other actions.
      {{{"ref", "w10.3"}, {"action", "press"}}, {"stale_ref", "w10.3 is gone; read the window again", {}}},
      {{{"ref", "w10.3"}, {"action", "showMenu"}}, {"stale_ref", "w10.3 is gone; read the window again", {}}},
      {{{"ref", "w10.5"}, {"action", "press"}},
       {"failed", "press on w10.5 failed (-25204)", {}}},
      {{{"ref", "w10.5"}, {"action", "showMenu"}},
       {"failed", "showMenu on w10.5 failed (-25204)", {}}},
      {{{"ref", "w10.6"}, {"action", "press"}}, {"unsupported", "w10.6 cannot be pressed", {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(h.error("axAction", c.params), c.want) << c.params.dump();
  // A refused press reaches no platform action.
  h.desktop.clearEffects();
  h.error("axAction", {{"ref", "w10.2"}, {"action", "press"}});
  EXPECT_TRUE(h.desktop.effectsOf("performAction").empty());

  h.desktop.setTrusted(false);
  EXPECT_EQ(h.error("axAction", {{"ref", "w10.1"}, {"action", "press"}}), (ErrorSeen{"permission", perm, "accessibility"}));
}

// A disabled element is refused before anything is sent; the actions that
// only look (focus, scrolling) are not.
TEST_F(ElementActions, ADisabledElementIsRefusedUpFront) {
  // The off element lists both AXPress and AXShowMenu, so its disabled state is the reason for the
  // refusal, not a missing action.
  for (const char* action : {"press", "showMenu", "setValue", "expand", "collapse"}) {
    h.desktop.clearEffects();
    EXPECT_EQ(h.error("axAction", {{"ref", "w10.7"}, {"action", action}}), (ErrorSeen{"failed", "w10.7 is disabled", {}}))
        << action;
    EXPECT_TRUE(h.desktop.effectsOf("performAction").empty()) << action;
    EXPECT_TRUE(h.desktop.effectsOf("setAttribute").empty()) << action;
  }
  EXPECT_EQ(h.call("axAction", {{"ref", "w10.7"}, {"action", "focus"}}), json::object());
  // An unknown name is reported as unknown even on a disabled element, so the name is checked
  // before the enabled state.
  EXPECT_EQ(h.error("axAction", {{"ref", "w10.7"}, {"action", "Press"}}),
            (ErrorSeen{"unsupported", "unknown action Press", {}}));
}

// An action the application accepted is never said to have done nothing:
// each of the backend's "sent" codes says that it was sent.
TEST_F(ElementActions, ASentActionIsNeverCalledUndone) {
  struct Case {
    const char* action;
    std::string message;
  } cases[] = {
      {"press", "press on w10.8 was sent, but no change was seen (-25290)"},
      {"showMenu", "showMenu on w10.8 was sent, but the application did not answer in time; it may have acted (-25291)"},
      {"expand",
       "expand on w10.8 was sent, but only its checked state changed: the application was not seen to act on it (it "
       "can be toggled, not clicked, through accessibility; a click with the mouse does what a person's does) (-25292)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.error("axAction", {{"ref", "w10.8"}, {"action", c.action}}), (ErrorSeen{"failed", c.message, {}}))
        << c.action;
}

// The line protocol's messages stay as callers parse them; what went wrong in
// words, and the step that works, travel beside them (MCP shows them).
TEST(ElementActionSteps, EachRefusalNamesTheStepThatWorks) {
  Harness h(json::parse(R"J({
    "apps":[{"pid":100,"name":"App","windows":[{"id":"win","window":10,"AXRole":"AXWindow","children":[
      {"id":"radio","AXRole":"AXRadioButton","AXTitle":"Small","frame":[100,40,80,20],"actions":[]},
      {"id":"menu","AXRole":"AXButton","AXTitle":"More","frame":[10,10,30,30],"actions":["AXShowMenu"]},
      {"id":"area","AXRole":"AXTextArea","AXValue":"old","frame":[0,100,400,200],"actions":[],
       "results":{"AXValue":-25290}},
      {"id":"slider","AXRole":"AXSlider","AXValue":5,"AXMinValue":0,"AXMaxValue":10,"frame":[0,320,200,20],
       "actions":[],"results":{"AXValue":-25201}},
      {"id":"odd","AXRole":"AXButton","AXTitle":"Odd","actions":["AXPress"],"results":{"AXPress":-25200}},
      {"id":"plain","AXRole":"AXButton","AXTitle":"Plain","frame":[0,400,50,50],"actions":["AXPress"]}
    ]}]},
    {"pid":200,"name":"Python (v3.11)","windows":[{"id":"tk","window":20,"AXRole":"AXWindow",
      "AXChildren":{"$error":-25208}}]}],
    "windows":[{"id":10,"pid":100,"frame":[0,0,500,500]},{"id":20,"pid":200,"frame":[600,0,300,300],"title":"Tk Form"}]})J"));
  h.call("axTree", {{"window", "10"}});
  struct Case {
    json params;
    ErrorSeen error;  // the line protocol's, unchanged
    std::string step;
  } cases[] = {
      {{{"ref", "w10.1"}, {"action", "press"}},
       {"unsupported", "w10.1 cannot be pressed", {}},
       "a click at 140,50 (its middle) does what a person's does"},
      {{{"ref", "w10.2"}, {"action", "press"}},
       {"unsupported", "w10.2 cannot be pressed", {}},
       "it has a menu: showMenu opens it; a click at 25,25 (its middle) does what a person's does"},
      {{{"ref", "w10.6"}, {"action", "showMenu"}},
       {"unsupported", "w10.6 has no menu", {}},
       "it can be pressed: press; a right click at 25,425 (its middle) opens what a person's would"},
      {{{"ref", "w10.3"}, {"action", "setValue"}, {"value", "new"}},
       {"failed", "setValue on w10.3 was sent, but no change was seen (-25290)", {}},
       "it did not take the value: focus it and type the text instead"},
      {{{"ref", "w10.4"}, {"action", "setValue"}, {"value", "50"}},
       {"failed", "setValue on w10.4 failed (-25201)", {}},
       "the application does not take that value: it takes a number from 0 to 10"},
      {{{"ref", "w10.5"}, {"action", "press"}},
       {"failed", "press on w10.5 failed (-25200)", {}},
       "the application reported an error"},
      // A window without a tree is never read again for refs: screenshots and clicks work.
      {{{"ref", "w20.1"}, {"action", "press"}},
       {"stale_ref", "ref w20.1 is stale; read the window again", {}},
       "window 20 has no accessibility tree to read: use screenshots and clicks"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.error("axAction", c.params), c.error) << c.params.dump();
    EXPECT_EQ(h.step("axAction", c.params), c.step) << c.params.dump();
  }
  // A stale ref of a window that has a tree is read again: no other step.
  EXPECT_EQ(h.step("axAction", {{"ref", "w10.99"}, {"action", "press"}}), std::nullopt);
}

// The window without a tree is named by its title and program; the seed's
// method keeps its message, the extension's says the step in its own.
TEST(ElementActionSteps, AWindowWithoutATreeNamesItsProgram) {
  Harness h(json::parse(R"J({
    "apps":[{"pid":200,"name":"Python (v3.11)","executable":"/usr/bin/python3.11","windows":[{"id":"tk","window":20,
      "AXRole":"AXWindow","AXChildren":{"$error":-25208}}]}],
    "windows":[{"id":20,"pid":200,"frame":[600,0,300,300],"title":"Tk Form"}]})J"));
  const std::string step =
      "window 20 \"Tk Form\" is drawn by the program python3.11 (pid 200), which offers no accessibility objects; "
      "screenshots, clicks and keys still work on it";
  EXPECT_EQ(h.error("axTree", {{"window", "20"}}), (ErrorSeen{"failed", "Python (v3.11) has no accessibility tree", {}}));
  EXPECT_EQ(h.step("axTree", {{"window", "20"}}), step);
  EXPECT_EQ(h.error("snapshot", {{"window", "20"}}),
            (ErrorSeen{"failed", "Python (v3.11) has no accessibility tree; " + step, {}}));
}

// A press on an item of a list whose only effect was its selection is not
// done (the host is told the step that opens or chooses it); one that could
// not be made the selection first, or that would unselect it, was not
// sent, and says so.
TEST(ElementActionsOnItems, APressThatOnlySelectsIsNotDone) {
  Harness h(json::parse(R"({
    "apps":[{"pid":100,"name":"App","windows":[{"id":"win","window":10,"AXRole":"AXWindow","children":[
      {"id":"row","AXRole":"AXRow","AXTitle":"Trash","actions":["AXPress"],"results":{"AXPress":-25293}},
      {"id":"cell","AXRole":"AXCell","AXTitle":"document-27.txt","actions":["AXPress"],"results":{"AXPress":-25294}},
      {"id":"chosen","AXRole":"AXRow","AXTitle":"Home","actions":["AXPress"],"results":{"AXPress":-25297}}
    ]}]}],
    "windows":[{"id":10,"pid":100,"frame":[0,0,500,500]}]})"));
  h.call("axTree", {{"window", "10"}});
  EXPECT_EQ(h.error("axAction", {{"ref", "w10.1"}, {"action", "press"}}),
            (ErrorSeen{"failed",
                       "press on w10.1 was sent, but only the selection changed: the application was not seen to open "
                       "or choose it (an item of an open combo box's list is chosen by a click with the mouse on its "
                       "frame, an item of another list opened by a double click on its frame, or by Enter once it has "
                       "the focus) (-25293)",
                       {}}));
  EXPECT_EQ(h.error("axAction", {{"ref", "w10.2"}, {"action", "press"}}),
            (ErrorSeen{"failed",
                       "press on w10.2 was not sent: the item could not be made the selection first, and an "
                       "application may act on the selected item instead (a double click with the mouse on its frame "
                       "selects and opens it) (-25294)",
                       {}}));
  EXPECT_EQ(h.error("axAction", {{"ref", "w10.3"}, {"action", "press"}}),
            (ErrorSeen{"failed",
                       "press on w10.3 was not sent: the item is selected already, and the only action it offers "
                       "would unselect it (an item of an open combo box's list is chosen by a click with the mouse on "
                       "its frame, an item of another list opened by a double click on its frame, or by Enter once it "
                       "has the focus) (-25297)",
                       {}}));
}

TEST_F(ElementActions, AWrittenValueReadsBack) {
  h.call("axAction", {{"ref", "w10.2"}, {"action", "setValue"}, {"value", "typed"}});
  json r = h.call("axTree", {{"window", "10"}});
  // The node list starts with the window's first child, so index 1 is the field with ref w10.2.
  // The second axTree call must read the value anew, because the first one saw "old".
  EXPECT_EQ(r["nodes"][1]["value"], "typed");
}

}  // namespace
}  // namespace deskhand::testing
