// Applications of the toolkits people use beside GTK 3, driven through every
// kind of request: each must survive them all, be read exactly, and take
// background input or refuse it honestly.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "toolkit_fixture.h"

namespace deskhand::testing {
namespace {

// Qt's bridge kills its application on some requests (a GetAll of the
// Accessible interface): none of them may be sent.
TEST_F(DesktopToolkits, Qt5Editor) {
  Program app({"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "featherpad", "--standalone"});
  json w = windowOf(*helper_, app.pid(), 20s);
  Nodes nodes = treeOf(w);
  expectFramesInside(nodes, w);
  json editor = pick(nodes, role("textarea"));
  ASSERT_FALSE(editor.is_null()) << json(nodes).dump();
  json box = pick(nodes, [](const json& n) { return n["role"] == "checkbox" && n.contains("name"); });
  ASSERT_FALSE(box.is_null()) << json(nodes).dump();
  EXPECT_EQ(box["value"], "0");

  // Background text reaches the editor (its text is the editor's value) or is refused.
  json typed = helper_->call("input", {{"window", w["id"]}, {"event", {{"type", "text"}, {"text", "héllo Qt"}}}});
  if (typed.contains("result")) {
    EXPECT_TRUE(eventually([&] { return pick(treeOf(w), role("textarea")).value("value", "") == "héllo Qt"; }));
  } else {
    EXPECT_EQ(typed["error"]["code"], "needs_foreground") << typed.dump();
  }

  // A press is carried out (the box is checked) or refused.
  nodes = treeOf(w);
  box = pick(nodes, [&](const json& n) { return n["role"] == "checkbox" && n.value("name", "") == box["name"]; });
  json pressed = helper_->call("axAction", {{"ref", box["ref"]}, {"action", "press"}});
  if (pressed.contains("result")) {
    EXPECT_TRUE(eventually([&] {
      return pick(treeOf(w), [&](const json& n) { return n.value("name", "") == box["name"]; }).value("value", "") == "1";
    }));
  } else {
    EXPECT_EQ(pressed["error"]["code"], "failed") << pressed.dump();
  }
  expectAlive(app);
}

TEST_F(DesktopToolkits, Qt6Settings) {
  Program app({"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "qt6ct"});
  json w = windowOf(*helper_, app.pid(), 20s);
  Nodes nodes = treeOf(w);
  expectFramesInside(nodes, w);
  EXPECT_FALSE(pick(nodes, [](const json& n) { return n["role"] == "tab" && n.contains("name"); }).is_null())
      << json(nodes).dump();
  json button = pick(nodes, [](const json& n) { return n["role"] == "button" && n.contains("name"); });
  ASSERT_FALSE(button.is_null()) << json(nodes).dump();
  // Every reading there is, all at once, and background input to a point.
  treeOf(w, 100000);
  const json& f = button["frame"];
  json click = helper_->call("input", {{"window", w["id"]},
                                       {"event", {{"type", "move"}, {"x", f["x"].get<double>() + 2}, {"y", f["y"].get<double>() + 2}}}});
  EXPECT_TRUE(click.contains("result") || click["error"]["code"] == "needs_foreground") << click.dump();
  expectAlive(app);
}

// GTK 4 places its objects within their window whatever coordinates are
// asked for: frames must still be global, and background input, which finds
// objects by where they are, is refused.
TEST_F(DesktopToolkits, Gtk4WidgetFactory) {
  Program app({"env", "GSK_RENDERER=cairo", "gtk4-widget-factory"});
  json w = windowOf(*helper_, app.pid(), 20s);
  Nodes nodes = treeOf(w);
  expectFramesInside(nodes, w);
  auto unchecked = [](const json& n) { return n["role"] == "checkbox" && n.value("value", "") == "0" && !n.contains("disabled"); };
  json box = pick(nodes, unchecked);
  ASSERT_FALSE(box.is_null()) << json(nodes).dump();

  const json& f = box["frame"];
  json click = helper_->call("input", {{"window", w["id"]},
                                       {"event", {{"type", "click"},
                                                  {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                                                  {"y", f["y"].get<double>() + f["h"].get<double>() / 2}}}});
  EXPECT_EQ(click["error"]["code"], "needs_foreground") << click.dump();

  // GTK 4.8 gives its check buttons no actions: a press is refused, not pretended.
  json pressed = helper_->call("axAction", {{"ref", box["ref"]}, {"action", "press"}});
  if (box.contains("actions")) {
    EXPECT_TRUE(pressed.contains("result")) << pressed.dump();
  } else {
    EXPECT_EQ(pressed["error"]["code"], "unsupported") << pressed.dump();
  }

  // A written text is read back, and shows where the entry is.
  json entry = pick(nodes, [](const json& n) { return n["role"] == "textfield" && n.value("value", "") == "entry" && !n.contains("disabled"); });
  ASSERT_FALSE(entry.is_null()) << json(nodes).dump();
  json written = helper_->call("axAction", {{"ref", entry["ref"]}, {"action", "setValue"}, {"value", "héllo GTK 4"}});
  EXPECT_TRUE(written.contains("result")) << written.dump();
  EXPECT_EQ(pick(treeOf(w), [&](const json& n) { return n["role"] == "textfield" && n["frame"] == entry["frame"]; })
                .value("value", ""),
            "héllo GTK 4");

  // Its open pop-over menu is never marked showing, yet its items are there
  // (without frames: the pop-over is a surface of its own, placed where the
  // window list does not tell); the About dialog's snapshot is the dialog's.
  // The menu button is the header bar's unnamed one (GTK 4 names it only by
  // its class, which is no name).
  nodes = treeOf(w);
  json menuButton;
  for (const auto& n : nodes)
    if (n["role"] == "button" && !n.contains("name") && n.contains("actions") && n.contains("frame") &&
        (menuButton.is_null() || n["frame"]["y"] < menuButton["frame"]["y"]))
      menuButton = n;
  ASSERT_FALSE(menuButton.is_null()) << json(nodes).dump();
  ASSERT_TRUE(helper_->call("axAction", {{"ref", menuButton["ref"]}, {"action", "press"}}).contains("result"));
  json about;
  ASSERT_TRUE(eventually([&] {
    about = pick(treeOf(w), [](const json& n) { return n["role"] == "menuitem" && n.value("name", "") == "About Widget Factory"; });
    return !about.is_null();
  }));
  EXPECT_FALSE(about.contains("frame")) << about.dump();
  ASSERT_TRUE(helper_->call("axAction", {{"ref", about["ref"]}, {"action", "press"}}).contains("result"));
  json dialog;
  ASSERT_TRUE(eventually([&] {
    for (const auto& window : helper_->result("windows"))
      if (window["pid"] == app.pid() && window.value("title", "").starts_with("About")) dialog = window;
    return !dialog.is_null();
  }));
  Nodes aboutNodes = treeOf(dialog);
  EXPECT_FALSE(pick(aboutNodes, [](const json& n) { return n.value("name", "") == "GTK Widget Factory"; }).is_null())
      << json(aboutNodes).dump();
  EXPECT_TRUE(pick(aboutNodes, [](const json& n) { return n.value("name", "") == "togglebutton"; }).is_null())
      << json(aboutNodes).dump();
  expectFramesInside(aboutNodes, dialog);
  expectAlive(app);
}

// GTK 4 names what has no label by its class ("GtkEntry", "GtkScrollbar"),
// and a button labelled by its own label child by that label twice ("1 1"):
// neither is the name, in any view.
TEST_F(DesktopToolkits, Gtk4NamesAreNeitherClassesNorDoubled) {
  Program app({"env", "GSK_RENDERER=cairo", "/usr/bin/python3", DESKHAND_PAGES "/named_widgets_gtk4.py", "dh-named-gtk4"});
  json w = windowOf(*helper_, app.pid(), 20s);
  Nodes nodes = treeOf(w);
  auto classNamed = [](const json& n) {
    const std::string name = n.value("name", "");
    return name.size() > 3 && name.starts_with("Gtk") && std::isupper(static_cast<unsigned char>(name[3]));
  };
  for (const auto& n : nodes) EXPECT_FALSE(classNamed(n)) << n.dump();
  EXPECT_FALSE(pick(nodes, [](const json& n) { return n["role"] == "button" && n.value("name", "") == "1"; }).is_null())
      << json(nodes).dump();
  json entry = pick(nodes, role("textfield"));
  ASSERT_FALSE(entry.is_null()) << json(nodes).dump();
  EXPECT_FALSE(entry.contains("name")) << entry.dump();
  json snap = helper_->result("snapshot", {{"window", w["id"]}});
  for (const auto& n : snap["nodes"]) EXPECT_FALSE(classNamed(n)) << n.dump();
  expectAlive(app);
}

// GTK 4 marks only its windows showing, and a stack's or a notebook's pages
// that are not on screen are as visible as the one that is: they are left
// out (not listed, not found), and follow the page shown.
TEST_F(DesktopToolkits, Gtk4PagesNotShownAreLeftOut) {
  Program app({"env", "GSK_RENDERER=cairo", "/usr/bin/python3", DESKHAND_PAGES "/stack_pages_gtk4.py", "dh-stack-gtk4"});
  json w = windowOf(*helper_, app.pid(), 20s);
  auto named = [](const Nodes& nodes, const std::string& name) {
    return pick(nodes, [&](const json& n) { return n.value("name", "") == name; });
  };
  Nodes nodes = treeOf(w);
  for (const char* shown : {"Stack second button", "Stack second check", "Tab one button"})
    EXPECT_FALSE(named(nodes, shown).is_null()) << shown << " in " << json(nodes).dump();
  for (const char* hidden : {"Stack first button", "Stack first check", "Stack third button", "Tab two button"})
    EXPECT_TRUE(named(nodes, hidden).is_null()) << hidden << " in " << json(nodes).dump();
  json found = helper_->result("find", {{"window", w["id"]}, {"name", "Stack"}});
  ASSERT_FALSE(found["matches"].empty()) << found.dump();
  for (const auto& m : found["matches"]) EXPECT_TRUE(m["name"].get<std::string>().starts_with("Stack second")) << m.dump();

  json press = helper_->call("axAction", {{"ref", named(nodes, "Stack second button")["ref"]}, {"action", "press"}});
  ASSERT_TRUE(press.contains("result")) << press.dump();
  EXPECT_TRUE(eventually(
      [&] {
        json snap = helper_->result("snapshot", {{"window", w["id"]}});
        Nodes now = snap["nodes"].get<Nodes>();
        return !named(now, "Stack third button").is_null() && named(now, "Stack second button").is_null() &&
               named(now, "Stack first button").is_null() && !named(now, "Tab one button").is_null();
      },
      5s));
  expectAlive(app);
}

std::string pageAddress(const char* page) { return std::string("file://") + DESKHAND_PAGES + "/" + page; }

// The page's button without a handler: a first press may move the focus to
// it (a change); after that a press changes nothing and must not be an empty
// success, neither as an action nor as a background click. Any change of the
// application's counts as the press's effect, and a browser goes on
// changing things of its own for a while after it starts (a background
// tab's page loading): once it has settled, a press must fail.
void expectPressesOfNothingFail(Helper& helper, const json& window, const json& nothing) {
  ASSERT_FALSE(nothing.is_null());
  helper.call("axAction", {{"ref", nothing["ref"]}, {"action", "press"}});
  std::vector<json> answers;
  auto failsOnce = [&](const json& params, const char* method) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(300ms);
      answers.push_back(helper.call(method, params));
      const json& code = answers.back()["error"]["code"];
      if (code == "failed" || code == "needs_foreground") return true;
    }
    return false;
  };
  EXPECT_TRUE(failsOnce({{"ref", nothing["ref"]}, {"action", "press"}}, "axAction")) << json(answers).dump();
  // A background click is refused outright (nothing found to press there) or
  // pressed and seen to do nothing.
  const json& f = nothing["frame"];
  json click{{"window", window["id"]},
             {"event", {{"type", "click"},
                        {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                        {"y", f["y"].get<double>() + f["h"].get<double>() / 2}}}};
  EXPECT_TRUE(failsOnce(click, "input")) << json(answers).dump();
}

// A web page in Chromium: its content is read as a person sees it, presses
// are confirmed (its check boxes say yes to a press and stay unchecked), and
// a background click on text inside a button presses the button.
TEST_F(DesktopToolkits, ChromiumPage) {
  ScratchDirectory profile("chromium");
  Program app({"chromium", "--force-renderer-accessibility", "--no-sandbox", "--user-data-dir=" + profile.path,
               "--no-first-run", "--no-default-browser-check", "--password-store=basic", pageAddress("form.html")});
  json w = windowOf(*helper_, app.pid(), 30s);
  Nodes nodes;
  json go;
  // The page's objects arrive after the browser's own.
  ASSERT_TRUE(eventually(
      [&] {
        nodes = treeOf(w);
        go = pick(nodes, [](const json& n) { return n["role"] == "button" && n.value("name", "") == "Go"; });
        return !go.is_null();
      },
      30s))
      << json(nodes).dump();
  expectFramesInside(nodes, w);
  EXPECT_FALSE(pick(nodes, [](const json& n) { return n["role"] == "heading" && n.value("name", "") == "A form"; }).is_null());
  EXPECT_FALSE(pick(nodes, [](const json& n) { return n["role"] == "link" && n.value("name", "") == "a link"; }).is_null());
  EXPECT_FALSE(pick(nodes, [](const json& n) { return n["role"] == "textfield" && n.value("name", "") == "Name"; }).is_null());
  json paragraph = pick(nodes, [](const json& n) { return n.value("value", "").starts_with("A paragraph"); });
  EXPECT_EQ(paragraph.value("value", ""), "A paragraph of text with  inside.") << paragraph.dump();
  auto pressedText = [&] {
    for (const auto& n : treeOf(w))
      for (const char* key : {"name", "value"})
        if (n.value(key, "").starts_with("pressed ")) return n.value(key, "");
    return std::string();
  };

  EXPECT_TRUE(helper_->call("axAction", {{"ref", go["ref"]}, {"action", "press"}}).contains("result"));
  EXPECT_TRUE(eventually([&] { return pressedText() == "pressed 1"; })) << pressedText();
  const json& f = go["frame"];
  json click = helper_->call("input", {{"window", w["id"]},
                                       {"event", {{"type", "click"},
                                                  {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                                                  {"y", f["y"].get<double>() + f["h"].get<double>() / 2}}}});
  ASSERT_TRUE(click.contains("result")) << click.dump();
  EXPECT_TRUE(eventually([&] { return pressedText() == "pressed 2"; })) << pressedText();
  expectPressesOfNothingFail(
      *helper_, w, pick(treeOf(w), [](const json& n) { return n["role"] == "button" && n.value("name", "") == "Nothing"; }));

  json box = pick(treeOf(w), [](const json& n) { return n["role"] == "checkbox" && n.value("name", "") == "I agree"; });
  ASSERT_FALSE(box.is_null());
  json pressed = helper_->call("axAction", {{"ref", box["ref"]}, {"action", "press"}});
  if (pressed.contains("result")) {
    EXPECT_EQ(pick(treeOf(w), [](const json& n) { return n.value("name", "") == "I agree"; }).value("value", ""), "1");
  } else {
    EXPECT_EQ(pressed["error"]["code"], "failed") << pressed.dump();
  }
  expectAlive(app);
}

// Firefox showing the form page in a profile of its own, without first-run
// pages (the form is the only tab) and without the bar that tells of data
// reporting, which would move the page down a moment after it shows.
class FirefoxForm {
 public:
  FirefoxForm() : profile_("firefox") {
    {
      std::ofstream prefs(profile_.path + "/user.js");
      for (const char* pref : {R"("browser.startup.homepage_override.mstone", "ignore")",
                               R"("startup.homepage_welcome_url", "")", R"("browser.aboutwelcome.enabled", false)",
                               R"("datareporting.policy.firstRunURL", "")", R"("browser.shell.checkDefaultBrowser", false)",
                               R"("datareporting.policy.dataSubmissionPolicyBypassNotification", true)",
                               R"("browser.startup.page", 0)"})
        prefs << "user_pref(" << pref << ");\n";
    }
    app_ = std::make_unique<Program>(
        std::vector<std::string>{"firefox-esr", "--no-remote", "--profile", profile_.path, pageAddress("form.html")});
  }
  Program& app() { return *app_; }

 private:
  ScratchDirectory profile_;
  std::unique_ptr<Program> app_;
};

// The same page in Firefox, whose editable text answers yes to every write
// and changes nothing: writes fail, background text is refused, presses
// are confirmed, a select shows its choice and radio buttons are pressed.
TEST_F(DesktopToolkits, FirefoxPage) {
  FirefoxForm firefox;
  Program& app = firefox.app();
  json w = windowOf(*helper_, app.pid(), 30s);
  Nodes nodes;
  auto named = [&](const char* role, const char* name) {
    return pick(nodes, [=](const json& n) { return n["role"] == role && n.value("name", "") == name; });
  };
  // Firefox names a page's objects a moment after it shows them.
  ASSERT_TRUE(eventually(
      [&] {
        nodes = treeOf(w);
        return !named("button", "Go").is_null();
      },
      30s))
      << json(nodes).dump();
  expectFramesInside(nodes, w);
  json field = named("textfield", "Name"), box = named("checkbox", "I agree");
  ASSERT_FALSE(field.is_null() || box.is_null());

  json written = helper_->call("axAction", {{"ref", field["ref"]}, {"action", "setValue"}, {"value", "never there"}});
  if (written.contains("result")) {
    EXPECT_EQ(pick(treeOf(w), [](const json& n) { return n["role"] == "textfield"; }).value("value", ""), "never there");
  } else {
    EXPECT_EQ(written["error"]["code"], "failed") << written.dump();
  }
  json typed = helper_->call("input", {{"window", w["id"]}, {"event", {{"type", "text"}, {"text", "x"}}}});
  EXPECT_EQ(typed["error"]["code"], "needs_foreground") << typed.dump();

  // A page still settling may have replaced the box (stale_ref) or list no
  // action for it for a moment (unsupported): refusals, after which a host
  // reads the window again, as here.
  json pressed;
  for (int attempt = 0; attempt < 3; ++attempt) {
    pressed = helper_->call("axAction", {{"ref", box["ref"]}, {"action", "press"}});
    std::string code = pressed.contains("error") ? pressed["error"].value("code", "") : "";
    if (code != "stale_ref" && code != "unsupported") break;
    std::this_thread::sleep_for(500ms);
    nodes = treeOf(w);
    box = named("checkbox", "I agree");
    ASSERT_FALSE(box.is_null());
    ASSERT_EQ(box.value("value", ""), "0") << "a refused press changed the box";
  }
  if (pressed.contains("result")) {
    nodes = treeOf(w);
    EXPECT_EQ(named("checkbox", "I agree").value("value", ""), "1");
  } else {
    EXPECT_EQ(pressed["error"]["code"], "failed") << pressed.dump();
  }
  // A press answered {} has been seen to act: Firefox may say yes to a
  // press on a page still settling and do nothing.
  nodes = treeOf(w);
  json go = named("button", "Go");
  json goPressed = helper_->call("axAction", {{"ref", go["ref"]}, {"action", "press"}});
  if (goPressed.contains("result")) {
    EXPECT_TRUE(eventually([&] {
      return !pick(treeOf(w), [](const json& n) { return n.value("value", n.value("name", "")) == "pressed 1"; })
                  .is_null();
    }));
  } else {
    EXPECT_EQ(goPressed["error"]["code"], "failed") << goPressed.dump();
  }
  nodes = treeOf(w);
  expectPressesOfNothingFail(*helper_, w, named("button", "Nothing"));

  // A select's value is its choice; a radio button, which offers only
  // "select", is pressed (it is checked) or the press is refused.
  nodes = treeOf(w);
  EXPECT_EQ(named("popupbutton", "Size").value("value", ""), "Medium") << json(nodes).dump();
  json blue = named("radiobutton", "Blue");
  ASSERT_FALSE(blue.is_null()) << json(nodes).dump();
  ASSERT_NE(std::find(blue["actions"].begin(), blue["actions"].end(), "press"), blue["actions"].end()) << blue.dump();
  json chosen = helper_->call("axAction", {{"ref", blue["ref"]}, {"action", "press"}});
  if (chosen.contains("result")) {
    nodes = treeOf(w);
    EXPECT_EQ(named("radiobutton", "Blue").value("value", ""), "1");
    EXPECT_EQ(named("radiobutton", "Red").value("value", ""), "0");
  } else {
    EXPECT_EQ(chosen["error"]["code"], "failed") << chosen.dump();
  }
  expectAlive(app);
}

// Firefox pops a page's select's list up in its own window, as a combo box
// of no place holding the list, with nothing linking the two: the select
// says it is expanded while its list shows, the holder is no control of its
// own, and expand, collapse and press on the select are answered done only
// once the list is seen to have opened or closed.
TEST_F(DesktopToolkits, FirefoxSelectList) {
  FirefoxForm firefox;
  Program& app = firefox.app();
  json w = windowOf(*helper_, app.pid(), 30s);
  Nodes nodes;
  // An object, empty when there is none.
  auto named = [&](const char* role, const char* name) {
    json found = pick(nodes, [=](const json& n) { return n["role"] == role && n.value("name", "") == name; });
    return found.is_null() ? json::object() : found;
  };
  auto has = [](const json& n, const char* state) {
    json s = n.value("states", json::array());
    return std::find(s.begin(), s.end(), state) != s.end();
  };
  auto snapshot = [&] {
    json answer = helper_->call("snapshot", {{"window", w["id"]}});
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    nodes = answer.contains("result") ? answer["result"]["nodes"].get<Nodes>() : Nodes{};
  };
  auto listShows = [&] { return named("menuitem", "Large").contains("frame"); };
  // The open list's holder, were it listed as a control: unnamed, and
  // placed nowhere (the address bar's own combo box, unnamed on a first
  // start, has its place).
  auto unnamedPopUpButtons = [&] {
    return std::count_if(nodes.begin(), nodes.end(), [](const json& n) {
      return n["role"] == "popupbutton" && !n.contains("name") && !n.contains("frame");
    });
  };
  auto act = [&](const json& on, const char* action) {
    return helper_->call("axAction", {{"ref", on.value("ref", "")}, {"action", action}});
  };
  // Firefox names a page's objects, and gives them their actions, a moment
  // after it shows them.
  json size;
  ASSERT_TRUE(eventually(
      [&] {
        snapshot();
        size = named("popupbutton", "Size");
        json actions = size.value("actions", json::array());
        return size.value("value", "") == "Medium" && std::find(actions.begin(), actions.end(), "press") != actions.end();
      },
      30s))
      << json(nodes).dump();
  EXPECT_TRUE(has(size, "collapsed")) << size.dump();
  EXPECT_FALSE(listShows());

  // Opened, it reads open with its choice, and the list's holder is no
  // pop-up button of its own; opening it again leaves it open.
  json opened = act(size, "expand");
  ASSERT_TRUE(opened.contains("result")) << opened.dump();
  snapshot();
  EXPECT_TRUE(listShows()) << json(nodes).dump();
  size = named("popupbutton", "Size");
  EXPECT_TRUE(has(size, "expanded")) << size.dump();
  EXPECT_EQ(size.value("value", ""), "Medium");
  EXPECT_EQ(unnamedPopUpButtons(), 0) << json(nodes).dump();
  json again = act(size, "expand");
  EXPECT_TRUE(again.contains("result")) << again.dump();
  snapshot();
  EXPECT_TRUE(listShows()) << "expanding an open select closed it";

  // An item chosen closes the list: the select reads closed, with the new
  // choice, and the page is told (its script writes the paragraph a moment
  // after the select changes, which the press may be answered before).
  json chosen = act(named("menuitem", "Large"), "press");
  ASSERT_TRUE(chosen.contains("result")) << chosen.dump();
  EXPECT_TRUE(eventually([&] {
    snapshot();
    return named("popupbutton", "Size").value("value", "") == "Large" && !listShows() &&
           !pick(nodes, [](const json& n) { return n.value("value", n.value("name", "")) == "size Large"; }).is_null();
  })) << json(nodes).dump();
  size = named("popupbutton", "Size");
  EXPECT_TRUE(has(size, "collapsed")) << size.dump();

  // Collapsed, at once, when it is open; a collapse of a closed select is done
  // with nothing sent. A press opens it and closes it, each seen.
  for (const char* opening : {"expand", "press"}) {
    json open = act(size, opening);
    ASSERT_TRUE(open.contains("result")) << opening << ": " << open.dump();
    snapshot();
    ASSERT_TRUE(listShows()) << opening << ": " << json(nodes).dump();
    size = named("popupbutton", "Size");
    EXPECT_TRUE(has(size, "expanded")) << size.dump();
    json closed = act(size, std::string(opening) == "press" ? "press" : "collapse");
    ASSERT_TRUE(closed.contains("result")) << closed.dump();
    // The page may be missing from the tree for a moment while the list goes.
    EXPECT_TRUE(eventually([&] {
      snapshot();
      return !named("popupbutton", "Size").empty();
    })) << json(nodes).dump();
    EXPECT_FALSE(listShows()) << "answered done with the list open: " << json(nodes).dump();
    size = named("popupbutton", "Size");
    EXPECT_TRUE(has(size, "collapsed")) << json(nodes).dump();
    EXPECT_EQ(size.value("value", ""), "Large");
  }
  json closedAgain = act(size, "collapse");
  EXPECT_TRUE(closedAgain.contains("result")) << closedAgain.dump();
  snapshot();
  EXPECT_FALSE(listShows());
  expectAlive(app);
}

// LibreOffice Writer keeps every never-opened menu's items in its tree and
// fails text reads past the end: its default snapshot is the window a person
// sees, and the document's paragraphs carry their text.
TEST_F(DesktopToolkits, LibreOfficeWriter) {
  ScratchDirectory profile("office");
  Program app({"soffice", "--writer", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.path});
  // The launcher starts the office in a process of its own: its window is found by title.
  json w;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& window : helper_->result("windows"))
          if (window.value("title", "").ends_with("LibreOffice Writer")) w = window;
        return !w.is_null();
      },
      60s));
  Nodes nodes;
  ASSERT_TRUE(eventually(
      [&] {
        nodes = treeOf(w);
        return !pick(nodes, [](const json& n) { return n["role"] == "menu" && n.value("name", "") == "File"; }).is_null();
      },
      30s));
  expectFramesInside(nodes, w);
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const json& n) { return n["role"] == "menuitem"; }), 0)
      << "closed menus' items";

  // Typed into the document (it has the focus), read back as its paragraph.
  json typed = helper_->call("input", {{"window", w["id"]}, {"foreground", true}, {"event", {{"type", "text"}, {"text", "Héllo Writer"}}}});
  ASSERT_TRUE(typed.contains("result")) << typed.dump();
  EXPECT_TRUE(eventually([&] {
    for (const auto& n : treeOf(w))
      if (n.value("value", "") == "Héllo Writer") return true;
    return false;
  })) << json(treeOf(w)).dump();
  EXPECT_EQ(kill(w["pid"].get<int>(), 0), 0) << "the office died";
}

}  // namespace
}  // namespace deskhand::testing
