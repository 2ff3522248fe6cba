// Applications of kinds that once went wrong, each checked by the rule that
// now serves it: a sheet of a million cells read as far as it shows, a Java
// form whose presses are seen, Qt buttons that can only be toggled, GTK 2's
// open menus, a large GTK 3 window's spin buttons.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "toolkit_fixture.h"

namespace deskhand::testing {
namespace {

class DesktopApplications : public DesktopToolkits {
 protected:
  // The first window whose title satisfies `titled`, waited for.
  json windowTitled(const std::function<bool(const std::string&)>& titled, std::chrono::milliseconds timeout) {
    json found;
    EXPECT_TRUE(eventually(
        [&] {
          for (const auto& window : helper_->result("windows"))
            if (window.value("onScreen", false) && titled(window.value("title", ""))) found = window;
          return !found.is_null();
        },
        timeout));
    return found;
  }

  static json named(const Nodes& nodes, const std::string& role, const std::string& name) {
    return pick(nodes, [&](const json& n) { return n["role"] == role && n.value("name", "") == name; });
  }

  // Most of what a snapshot shows is on screen, with a frame.
  static void expectMostFramed(const Nodes& nodes) {
    const auto framed = std::count_if(nodes.begin(), nodes.end(), [](const json& n) { return n.contains("frame"); });
    EXPECT_GE(framed * 10, static_cast<long>(nodes.size()) * 9) << json(nodes).dump();
  }

  json action(const json& node, const std::string& name, const std::string& value = "") {
    json params{{"ref", node["ref"]}, {"action", name}};
    if (!value.empty()) params["value"] = value;
    return helper_->call("axAction", params);
  }

  static long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
};

// A sheet that says it has 2,147,483,647 cells, managing its descendants:
// never listed whole (the office would build every cell, growing without
// bound), its cells on screen are shown with their values; and the office
// lives through the dialog before it and every snapshot after.
TEST_F(DesktopApplications, CalcShowsTheVisibleCellsOfALargeSheet) {
  ScratchDirectory dir("calc");
  {
    std::ofstream csv(dir.path + "/sheet.csv");
    for (int row = 0; row < 2000; ++row) csv << row << ",name" << row << "," << row * 7 << "\n";
  }
  Program app({"soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + dir.path + "/profile",
               dir.path + "/sheet.csv"});
  json dialog = windowTitled([](const std::string& t) { return t.starts_with("Text Import"); }, 90s);
  ASSERT_FALSE(dialog.is_null());
  json ok;
  ASSERT_TRUE(eventually([&] { return !(ok = named(treeOf(dialog), "button", "OK")).is_null(); }, 20s));
  json pressed = action(ok, "press");
  ASSERT_TRUE(pressed.contains("result")) << pressed.dump();

  json sheet = windowTitled([](const std::string& t) { return t.ends_with("LibreOffice Calc"); }, 30s);
  ASSERT_FALSE(sheet.is_null());
  Nodes nodes;
  // Its cells, once the office has filled them in.
  ASSERT_TRUE(eventually([&] { return named(nodes = treeOf(sheet), "cell", "A1").value("value", "") == "0"; }, 30s))
      << json(nodes).dump();
  EXPECT_EQ(named(nodes, "cell", "B2").value("value", ""), "name1");
  EXPECT_EQ(named(nodes, "cell", "C3").value("value", ""), "14");
  EXPECT_TRUE(named(nodes, "cell", "A2000").is_null()) << "a cell far off the screen";
  expectMostFramed(nodes);

  // Every snapshot answers, and the office does not grow by them.
  const int office = sheet["pid"];
  const long before = residentKiB(office);
  for (int i = 0; i < 5; ++i) {
    json answer = helper_->call("axTree", {{"window", sheet["id"]}});
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
  }
  helper_->call("axTree", {{"window", sheet["id"]}, {"maxNodes", 100000}});
  EXPECT_LT(residentKiB(office) - before, 150 * 1024) << "the office grew from " << before << " KiB";
  EXPECT_EQ(kill(office, 0), 0) << "the office died";
}


// Java's bridge tells what a press changed only as "visible data changed":
// the press that changed the label is confirmed, one that changed nothing
// says so, and a disabled button is refused before anything is sent.
TEST_F(DesktopApplications, SwingFormPressesAreSeen) {
  ScratchDirectory dir("swing");
  run({"javac", "-d", dir.path, std::string(DESKHAND_PAGES) + "/Form.java"});
  ASSERT_TRUE(std::ifstream(dir.path + "/Form.class").good()) << "javac";
  Program app({"java", "-Djavax.accessibility.assistive_technologies=org.GNOME.Accessibility.AtkWrapper",
               "-Djava.library.path=/usr/lib/x86_64-linux-gnu/jni", "-cp",
               "/usr/share/java/java-atk-wrapper.jar:" + dir.path, "Form"});
  json w = windowOf(*helper_, app.pid(), 30s);
  Nodes nodes;
  ASSERT_TRUE(eventually([&] { return !named(nodes = treeOf(w), "button", "Submit").is_null(); }, 20s));
  json field = named(nodes, "textfield", "Name");
  ASSERT_FALSE(field.is_null()) << json(nodes).dump();
  EXPECT_TRUE(action(field, "setValue", "Ada").contains("result"));

  json pressed = action(named(nodes, "button", "Submit"), "press");
  EXPECT_TRUE(pressed.contains("result")) << pressed.dump();
  EXPECT_TRUE(eventually([&] { return !named(treeOf(w), "statictext", "submitted Ada").is_null(); }, 5s));

  nodes = treeOf(w);
  json again = action(named(nodes, "button", "Submit"), "press");
  EXPECT_EQ(again["error"]["code"], "failed") << again.dump();
  EXPECT_NE(again["error"]["message"].get<std::string>().find("was sent, but no change was seen"), std::string::npos)
      << again.dump();
  json off = named(nodes, "button", "Disabled");
  EXPECT_EQ(action(off, "press")["error"], (json{{"code", "failed"}, {"message", off["ref"].get<std::string>() + " is disabled"}}));
  expectAlive(app);
}

// Qt's checkable buttons can only be toggled through accessibility, which
// changes their state without the click an application acts on: such a
// press is never an empty success, and a background click on one is
// refused. Closed combo boxes' lists are not part of the window.
TEST_F(DesktopApplications, KateTogglesAreNotTakenForClicks) {
  Program app({"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "kate", "-n"});
  json w = windowOf(*helper_, app.pid(), 30s);
  Nodes nodes;
  ASSERT_TRUE(eventually([&] { return !named(nodes = treeOf(w), "checkbox", "Search").is_null(); }, 20s))
      << json(nodes).dump();
  expectMostFramed(nodes);
  EXPECT_FALSE(named(treeOf(w, 400), "menuitem", "File").is_null()) << "the menu bar, within the default budget";
  EXPECT_TRUE(pick(nodes, [](const json& n) { return n.value("name", "") == "In Folder"; }).is_null())
      << "a closed combo box's item";

  json search = named(nodes, "checkbox", "Search");
  json pressed = action(search, "press");
  EXPECT_EQ(pressed["error"]["code"], "failed") << pressed.dump();
  EXPECT_NE(pressed["error"]["message"].get<std::string>().find("only its checked state changed"), std::string::npos)
      << pressed.dump();
  const json& f = search["frame"];
  json click = helper_->call("input", {{"window", w["id"]},
                                       {"event", {{"type", "click"},
                                                  {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                                                  {"y", f["y"].get<double>() + f["h"].get<double>() / 2}}}});
  EXPECT_EQ(click["error"]["code"], "needs_foreground") << click.dump();
  expectAlive(app);
}

// Qt selects an item of a list pressed through accessibility (its only
// action toggles the selection) and chooses or opens it only on a click or
// a key: such a press is never an empty success, in an open combo box's list
// (the combo box keeps its choice) or in a list whose rows open (nothing
// opens), and the step its refusal names does what was asked.
TEST_F(DesktopApplications, QtItemsPressedOnlyAreSelected) {
  Program app({"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/python3",
               std::string(DESKHAND_PAGES) + "/qt_lists.py"});
  json w = windowOf(*helper_, app.pid(), 20s);
  Nodes nodes;
  ASSERT_TRUE(eventually([&] { return !named(nodes = treeOf(w), "row", "Trash").is_null(); }, 20s))
      << json(nodes).dump();
  auto onlySelected = [](const json& answer) {
    return answer.contains("error") && answer["error"]["code"] == "failed" &&
           answer["error"]["message"].get<std::string>().find("was sent, but only the selection changed") !=
               std::string::npos;
  };
  auto clickAt = [&](const json& node, int count) {
    const json& f = node["frame"];
    return helper_->call("input", {{"window", w["id"]},
                                   {"foreground", true},
                                   {"event", {{"type", "click"},
                                              {"count", count},
                                              {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                                              {"y", f["y"].get<double>() + f["h"].get<double>() / 2}}}});
  };

  // The first press selects what nothing was selected before; the second
  // moves the selection from it.
  for (const char* row : {"Trash", "Documents"}) {
    json pressed = action(named(treeOf(w), "row", row), "press");
    EXPECT_TRUE(onlySelected(pressed)) << pressed.dump();
  }
  EXPECT_FALSE(named(treeOf(w), "statictext", "opened: none").is_null()) << "a press opened a row";
  ASSERT_TRUE(clickAt(named(treeOf(w), "row", "Trash"), 2).contains("result"));
  EXPECT_TRUE(eventually([&] { return !named(treeOf(w), "statictext", "opened: Trash").is_null(); }));

  ASSERT_TRUE(action(named(treeOf(w), "popupbutton", "Portrait"), "press").contains("result"));
  json landscape;
  ASSERT_TRUE(eventually([&] { return !(landscape = named(treeOf(w), "row", "Landscape")).is_null(); }));
  json pressed = action(landscape, "press");
  EXPECT_TRUE(onlySelected(pressed)) << pressed.dump();
  EXPECT_FALSE(named(treeOf(w), "popupbutton", "Portrait").is_null()) << "the combo box changed its choice";
  ASSERT_TRUE(clickAt(named(treeOf(w), "row", "Landscape"), 1).contains("result"));
  EXPECT_TRUE(eventually([&] { return !named(treeOf(w), "popupbutton", "Landscape").is_null(); }));
  expectAlive(app);
}

// GTK's file chooser accepts the file selected when a row is activated,
// whichever row it is: a file pressed is made the selection first, so the
// dialog answers with the file pressed, never with the one that was
// selected.
TEST_F(DesktopApplications, GtkFileChooserAcceptsTheFilePressed) {
  ScratchDirectory dir("chooser");
  for (int i = 1; i <= 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/document-%02d.txt", i);
    std::ofstream(dir.path + name) << i << "\n";
  }
  Program chooser({"zenity", "--file-selection", "--title=dh-chooser", "--filename=" + dir.path + "/"}, true);
  json w = windowOf(*helper_, chooser.pid(), 20s);
  Nodes nodes;
  json cell;
  ASSERT_TRUE(eventually([&] { return !(cell = named(nodes = treeOf(w, 2000), "cell", "document-27.txt")).is_null(); },
                         20s))
      << json(nodes).dump();
  json pressed = action(cell, "press");
  ASSERT_TRUE(pressed.contains("result")) << pressed.dump();
  auto [out, status] = chooser.finish(10s);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, dir.path + "/document-27.txt\n");
}

// GTK 2 marks the items of an open menu visible, never showing: they are
// shown while the menu is open (its menu bar names it), never while it is
// closed; page tabs are not disabled though never marked sensitive.
TEST_F(DesktopApplications, GimpOpenMenuShowsItsItems) {
  Program app({"env", "GTK_MODULES=gail:atk-bridge", "gimp", "--no-splash", "--no-data"});
  json w = windowTitled([](const std::string& t) { return t.find("GNU Image Manipulation Program") != std::string::npos; },
                        90s);
  ASSERT_FALSE(w.is_null());
  Nodes nodes;
  ASSERT_TRUE(eventually([&] { return !named(nodes = treeOf(w), "menu", "Edit").is_null(); }, 30s));
  expectMostFramed(nodes);
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const json& n) { return n["role"] == "menuitem"; }), 0)
      << "closed menus' items";
  for (const auto& n : nodes) {
    if (n["role"] == "tab") {
      EXPECT_FALSE(n.contains("disabled")) << n.dump();
    }
  }

  ASSERT_TRUE(action(named(nodes, "menu", "Edit"), "press").contains("result"));
  json undoHistory;
  EXPECT_TRUE(eventually([&] { return !(undoHistory = named(treeOf(w), "menuitem", "Undo History")).is_null(); }, 5s));
  EXPECT_TRUE(undoHistory.contains("frame")) << undoHistory.dump();
  helper_->call("input", {{"foreground", true}, {"event", {{"type", "key"}, {"key", "escape"}}}});
  expectAlive(app);
}

// A large GTK 3 window: what shows fits the default budget, and a spin
// button takes a number as its value (not only as its text) and refuses
// text that is no number.
TEST_F(DesktopApplications, InkscapeSpinButtonsTakeNumbers) {
  ScratchDirectory dir("inkscape");
  {
    std::ofstream(dir.path + "/drawing.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><rect width="80" height="80"/></svg>)";
  }
  Program app({"inkscape", dir.path + "/drawing.svg"});
  json w = windowTitled([](const std::string& t) { return t.find("drawing.svg") != std::string::npos; }, 90s);
  ASSERT_FALSE(w.is_null());
  auto rotation = [](const json& n) { return n["role"] == "incrementor" && n.value("name", "").starts_with("Rotation"); };
  Nodes nodes;
  ASSERT_TRUE(eventually([&] { return !pick(nodes = treeOf(w, 400), rotation).is_null(); }, 30s)) << json(nodes).dump();
  EXPECT_FALSE(named(nodes, "menu", "File").is_null()) << "the menu bar, within the default budget";
  expectMostFramed(nodes);

  json spin = pick(nodes, rotation);
  json set = action(spin, "setValue", "30");
  EXPECT_TRUE(set.contains("result")) << set.dump();
  EXPECT_EQ(pick(treeOf(w, 400), rotation).value("value", ""), "30");
  json text = action(pick(treeOf(w, 400), rotation), "setValue", "abc");
  EXPECT_EQ(text["error"]["code"], "failed") << text.dump();
  EXPECT_EQ(pick(treeOf(w, 400), rotation).value("value", ""), "30");
  expectAlive(app);
}

}  // namespace
}  // namespace deskhand::testing
