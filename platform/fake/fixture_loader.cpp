// Builds a fake desktop from its fixture (the format is in docs/fixtures.md).
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <unicode/unistr.h>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_element_handle.h"

namespace deskhand::fake {

using json = nlohmann::json;

class FixtureLoader {
 public:
  explicit FixtureLoader(FakeWorld& d) : d_(d) {}

  void load(const json& f) {
    if (!f.is_object()) throw std::runtime_error("a fixture is a JSON object");
    for (const auto& [key, v] : f.items()) {
      if (!known(key)) throw std::runtime_error("unknown fixture key \"" + key + "\"");
    }
    d_.platformName = f.value("platform", d_.platformName);
    if (f.contains("unavailable")) d_.unavailable = f.at("unavailable").get<std::string>();
    if (f.contains("desktopSession")) d_.sessionName = f.at("desktopSession").get<std::string>();
    if (f.contains("unsupported")) loadUnsupported(f.at("unsupported"));
    d_.pid = f.value("pid", d_.pid);
    d_.ppid = f.value("parentPid", d_.ppid);
    d_.trusted = f.value("trusted", d_.trusted);
    d_.accessibilityUnavailable = f.value("accessibilityUnavailable", d_.accessibilityUnavailable);
    d_.screenCaptureAllowed = f.value("screenCapture", d_.screenCaptureAllowed);
    d_.grantOnPrompt = f.value("grantOnPrompt", d_.grantOnPrompt);
    if (f.contains("session")) {
      const json& s = f["session"];
      d_.session = s.is_null() ? std::nullopt : std::optional<Value>(valueFromJson(s));
    }
    if (f.contains("screenLocked")) d_.setScreenLocked(f["screenLocked"].get<bool>());
    if (auto it = f.find("elements"); it != f.end()) {
      for (const auto& def : *it) elementFrom(def);
    }
    if (auto it = f.find("apps"); it != f.end()) {
      for (const auto& a : *it) app(a);
    }
    if (f.contains("frontmost") && !f["frontmost"].is_null()) d_.frontmost = f["frontmost"].get<platform::Pid>();
    if (auto it = f.find("installed"); it != f.end()) {
      for (const auto& i : *it) {
        InstalledApp app{i.value("name", ""), i.value("path", ""), i.value("bundleId", ""), std::nullopt,
                         json::array()};
        if (auto pid = i.find("pid"); pid != i.end()) app.pid = pid->get<platform::Pid>();
        if (auto changes = i.find("onLaunch"); changes != i.end()) {
          if (!changes->is_array()) throw std::runtime_error("\"onLaunch\" takes a list of changes");
          for (const auto& c : *changes) checkChange(c);
          app.onLaunch = *changes;
        }
        d_.installed.push_back(std::move(app));
      }
    }
    if (f.contains("launchError")) d_.launchError = f["launchError"].get<std::string>();
    if (auto it = f.find("windows"); it != f.end()) {
      for (const auto& w : *it) window(w);
    }
    if (f.contains("windowList")) {
      if (f["windowList"].is_null()) {
        d_.windowListRefused = true;
      } else {
        d_.rawWindowList = valueFromJson(f["windowList"]);
      }
    }
    if (auto it = f.find("displays"); it != f.end()) {
      for (const auto& s : *it) display(s);
    } else {
      FakeDisplay main;
      main.id = 1;
      main.frame = {0, 0, 1920, 1080};
      main.name = "Built-in Display";
      d_.displays.push_back(main);
    }
    if (f.contains("mainDisplay")) d_.mainDisplay = f["mainDisplay"].get<platform::DisplayId>();
    if (f.contains("shareableContentError")) d_.shareableContentError = f["shareableContentError"].get<std::string>();
    if (f.contains("captureError")) d_.captureError = f["captureError"].get<std::string>();
    d_.captureGivesNothing = f.value("captureGivesNothing", false);
    if (auto it = f.find("pasteboard"); it != f.end()) {
      if (it->contains("text") && !(*it)["text"].is_null()) d_.pasteboardText = (*it)["text"].get<std::string>();
      if (it->contains("otherTypes")) d_.pasteboardOtherTypes = (*it)["otherTypes"].get<std::vector<std::string>>();
      if (it->contains("refuses")) d_.pasteboardRefuses = (*it)["refuses"].get<bool>();
      if (it->contains("readFails")) d_.pasteboardReadFailure = (*it)["readFails"].get<std::string>();
    }
    if (f.contains("idleSeconds")) d_.idleSeconds = valueFromJson(f["idleSeconds"]).number;
    d_.eventSourceAvailable = f.value("eventSource", true);
    d_.backgroundRoute = f.value("backgroundRoute", true);
    if (auto it = f.find("backgroundOutcome"); it != f.end()) {
      const std::string outcome = it->get<std::string>();
      if (outcome == "taken") d_.backgroundOutcome = platform::Posted::Taken;
      else if (outcome == "ignored") d_.backgroundOutcome = platform::Posted::Ignored;
      else if (outcome == "noEffectSeen") d_.backgroundOutcome = platform::Posted::NoEffectSeen;
      else throw std::runtime_error("backgroundOutcome is \"taken\", \"ignored\" or \"noEffectSeen\"");
    }
    if (auto it = f.find("pointer"); it != f.end())
      d_.pointer = platform::Point{(*it).at(0).get<double>(), (*it).at(1).get<double>()};
    if (auto it = f.find("untypable"); it != f.end()) {
      const std::string utf8 = it->get<std::string>();
      d_.untypable = icu::UnicodeString::fromUTF8(utf8).getTerminatedBuffer();
    }
    if (auto it = f.find("eventFailures"); it != f.end()) {
      for (const auto& [kind, list] : it->items()) d_.eventFailures[kind] = list.get<std::vector<int>>();
    }
    if (auto it = f.find("latencyMs"); it != f.end()) {
      for (const auto& [what, ms] : it->items()) d_.setLatency(what, ms.get<int>());
    }
    resolve();
  }

 private:
  // {"foregroundInput": "why", "screenCapture": "why", "idleTime": "why", "clipboard": "why"}
  void loadUnsupported(const json& u) {
    if (!u.is_object()) throw std::runtime_error("\"unsupported\" is an object of reasons");
    for (const auto& [key, why] : u.items()) {
      platform::Capability capability;
      if (key == "foregroundInput") {
        capability = platform::Capability::ForegroundInput;
      } else if (key == "screenCapture") {
        capability = platform::Capability::ScreenCapture;
      } else if (key == "idleTime") {
        capability = platform::Capability::IdleTime;
      } else if (key == "clipboard") {
        capability = platform::Capability::Clipboard;
      } else {
        throw std::runtime_error("unknown capability \"" + key + "\" in \"unsupported\"");
      }
      d_.unsupported[capability] = why.get<std::string>();
    }
  }

  // A scripted change: {"after": ms} and one of "set", "add", "remove",
  // "window", "closeWindow".
  static void checkChange(const json& c) {
    if (!c.is_object()) throw std::runtime_error("a change is an object");
    int kinds = 0;
    for (const auto& [key, v] : c.items()) {
      if (key == "after") {
        if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 60000)
          throw std::runtime_error("\"after\" takes milliseconds from 0 to 60000");
      } else if (key == "set" || key == "add" || key == "remove" || key == "window" || key == "closeWindow") {
        ++kinds;
      } else {
        throw std::runtime_error("unknown change key \"" + key + "\"");
      }
    }
    if (kinds != 1) throw std::runtime_error("a change does one of set, add, remove, window, closeWindow");
    if (c.contains("set") && (!c["set"].is_object() || !c["set"].contains("id")))
      throw std::runtime_error("\"set\" takes an element definition with its id");
    if (c.contains("add") && (!c["add"].is_object() || !c["add"].contains("parent") || !c["add"].contains("element")))
      throw std::runtime_error("\"add\" takes {\"parent\": id, \"element\": definition}");
    if (c.contains("remove") && !c["remove"].is_string()) throw std::runtime_error("\"remove\" takes an element id");
    if (c.contains("closeWindow") &&
        (!c["closeWindow"].is_number_integer() || c["closeWindow"].get<std::int64_t>() < 0 ||
         c["closeWindow"].get<std::int64_t>() > 0xffffffffLL))
      throw std::runtime_error("\"closeWindow\" takes a window number");
  }

 public:
  // Makes one change (with the world's lock held).
  void change(const json& c) {
    if (auto it = c.find("set"); it != c.end()) {
      elementFrom(*it);
    } else if (auto add = c.find("add"); add != c.end()) {
      const std::string parent = (*add)["parent"].get<std::string>();
      std::string id = elementFrom((*add)["element"]);
      d_.element(parent).childIds.push_back(id);
      d_.element(parent).hasChildrenList = true;
    } else if (auto remove = c.find("remove"); remove != c.end()) {
      const std::string id = remove->get<std::string>();
      d_.element(id).gone = true;
      for (auto& node : d_.nodes) std::erase(node.childIds, id);
    } else if (auto w = c.find("window"); w != c.end()) {
      window(*w);
    } else if (auto closed = c.find("closeWindow"); closed != c.end()) {
      const auto number = closed->get<platform::WindowNumber>();
      std::erase_if(d_.windows, [&](const FakeWindow& fw) {
        const Value* n = fw.entry.find("kCGWindowNumber");
        return n != nullptr && n->isNumber() && n->number == number;
      });
      for (auto& node : d_.nodes)
        if (node.windowCode == platform::ax::kSuccess && node.windowNumber == number) node.gone = true;
    }
    resolve();
  }

 private:
  static bool known(const std::string& key) {
    static const char* keys[] = {"platform", "unavailable", "pid", "parentPid", "trusted", "accessibilityUnavailable", "screenCapture", "grantOnPrompt",
                                 "session", "desktopSession", "unsupported", "screenLocked", "elements", "apps", "frontmost", "installed",
                                 "launchError", "windows", "windowList", "displays", "mainDisplay",
                                 "shareableContentError", "captureError", "captureGivesNothing", "pasteboard",
                                 "idleSeconds", "eventSource", "backgroundRoute", "backgroundOutcome", "eventFailures", "untypable", "pointer", "latencyMs",
                                 "comment"};
    for (const char* k : keys)
      if (key == k) return true;
    return false;
  }

  static platform::CopyResult attributeFrom(const json& v) {
    if (v.is_object() && v.size() == 1) {
      if (v.contains("$error")) return {v["$error"].get<std::int32_t>(), std::nullopt};
      if (v.contains("$none")) return {platform::ax::kSuccess, std::nullopt};
    }
    return {platform::ax::kSuccess, valueFromJson(v)};
  }

  static void setAttribute(FakeElement& e, const std::string& name, platform::CopyResult r) {
    for (auto& [k, v] : e.attributes) {
      if (k == name) {
        v = std::move(r);
        return;
      }
    }
    e.attributes.emplace_back(name, std::move(r));
  }

  // Element definitions nest through "children"; they are read with a work
  // list rather than recursion so that a fixture of any depth loads.
  std::string elementFrom(const json& root) {
    struct Pending {
      const json* def;
      FakeElement* parent;
    };
    std::vector<Pending> work{{&root, nullptr}};
    std::string rootId;
    while (!work.empty()) {
      Pending p = work.back();
      work.pop_back();
      const json& def = *p.def;
      if (!def.is_object()) throw std::runtime_error("an element definition is an object");
      std::string id;
      if (def.size() == 1 && def.contains("$ref")) {
        id = def["$ref"].get<std::string>();
      } else {
        if (def.contains("id")) {
          id = def["id"].get<std::string>();
        } else {
          do id = "e" + std::to_string(++generated_);
          while (d_.nodesById.count(id) != 0);
        }
        FakeElement& e = d_.element(id);
        for (const auto& [key, v] : def.items()) {
          if (key.rfind("AX", 0) == 0) {
            setAttribute(e, key, attributeFrom(v));
          } else if (key == "frame") {
            auto r = v.get<std::vector<double>>();
            if (r.size() != 4) throw std::runtime_error("frame takes [x, y, w, h]");
            setAttribute(e, "AXPosition", {0, Value::ofPoint({r[0], r[1]})});
            setAttribute(e, "AXSize", {0, Value::ofSize({r[2], r[3]})});
          } else if (key == "actions") {
            if (v.is_object()) {
              e.actions.reset();
              e.actionsCode = v.at("$error").get<std::int32_t>();
            } else {
              if (!v.is_array()) throw std::runtime_error("actions takes a list or {\"$error\": code}");
              e.actions = valueFromJson(v).list;
            }
          } else if (key == "window") {
            if (v.is_object()) {
              e.windowCode = v.at("$error").get<std::int32_t>();
            } else {
              e.windowCode = platform::ax::kSuccess;
              e.windowNumber = v.get<platform::WindowNumber>();
            }
          } else if (key == "results") {
            for (const auto& [name, code] : v.items()) e.results[name] = code.get<std::int32_t>();
          } else if (key == "gone") {
            e.gone = v.get<bool>();
          } else if (key == "transient") {
            e.transient = v.get<bool>();
          } else if (key == "onAction") {
            if (!v.is_object()) throw std::runtime_error("onAction takes {action: [changes]}");
            for (const auto& [action, changes] : v.items()) {
              if (!changes.is_array()) throw std::runtime_error("onAction takes {action: [changes]}");
              for (const auto& c : changes) checkChange(c);
              e.onAction[action] = changes;
            }
          } else if (key == "children") {
            e.hasChildrenList = true;
            // Pushed in reverse so that children are defined in their order.
            for (auto it = v.rbegin(); it != v.rend(); ++it) work.push_back({&*it, &e});
          } else if (key != "id") {
            throw std::runtime_error("unknown element key \"" + key + "\" in element " + id);
          }
        }
      }
      if (p.parent != nullptr) {
        p.parent->childIds.push_back(id);
      } else {
        rootId = id;
      }
    }
    // Children were appended in definition order per parent, but a parent's
    // children arrive interleaved with their own descendants; each parent's
    // list is still in order because siblings are popped in order.
    return rootId;
  }

  void app(const json& a) {
    platform::RunningApplication r;
    r.pid = a.at("pid").get<platform::Pid>();
    r.activationPolicy = a.value("policy", 0);
    if (a.contains("bundleId") && !a["bundleId"].is_null()) r.bundleIdentifier = a["bundleId"].get<std::string>();
    if (a.contains("executable") && !a["executable"].is_null()) r.executablePath = a["executable"].get<std::string>();
    if (a.contains("name") && !a["name"].is_null()) r.localizedName = a["name"].get<std::string>();
    d_.apps.push_back(r);

    FakeElement& node = d_.element("app:" + std::to_string(r.pid));
    d_.appNodes[r.pid] = &node;
    if (auto it = a.find("windows"); it != a.end()) {
      std::vector<Value> list;
      for (const auto& def : *it) list.push_back(refTo(elementFrom(def)));
      setAttribute(node, "AXWindows", {0, Value::listOf(std::move(list))});
    }
    if (a.contains("focusedWindow")) {
      const json& f = a["focusedWindow"];
      setAttribute(node, "AXFocusedWindow", f.is_string() ? platform::CopyResult{0, refTo(f.get<std::string>())}
                                                         : attributeFrom(f));
    }
    if (auto it = a.find("ax"); it != a.end()) {
      for (const auto& [key, v] : it->items()) setAttribute(node, key, attributeFrom(v));
    }
    for (const auto& [key, v] : a.items()) {
      static const char* keys[] = {"pid", "policy", "bundleId", "executable", "name", "windows", "focusedWindow", "ax"};
      bool ok = false;
      for (const char* k : keys) ok = ok || key == k;
      if (!ok) throw std::runtime_error("unknown app key \"" + key + "\"");
    }
  }

  static Value refTo(const std::string& id) {
    return Value::of(std::make_shared<FakeElementHandle>(nullptr, id));
  }

  void window(const json& w) {
    FakeWindow fw;
    std::vector<platform::DictionaryEntry> entry;
    std::optional<double> number, pid;
    std::optional<platform::Rect> frame;
    if (w.contains("id")) {
      number = w["id"].get<double>();
      entry.push_back(platform::DictionaryEntry{"kCGWindowNumber", Value::numeric(*number)});
    }
    if (w.contains("pid")) {
      pid = w["pid"].get<double>();
      entry.push_back(platform::DictionaryEntry{"kCGWindowOwnerPID", Value::numeric(*pid)});
    }
    if (w.contains("frame")) {
      auto r = w["frame"].get<std::vector<double>>();
      if (r.size() != 4) throw std::runtime_error("frame takes [x, y, w, h]");
      frame = platform::Rect{r[0], r[1], r[2], r[3]};
      entry.push_back(platform::DictionaryEntry{"kCGWindowBounds", Value::dict({{"X", Value::numeric(r[0])},
                                                         {"Y", Value::numeric(r[1])},
                                                         {"Width", Value::numeric(r[2])},
                                                         {"Height", Value::numeric(r[3])}})});
    }
    if (w.contains("owner")) {
      entry.push_back(platform::DictionaryEntry{"kCGWindowOwnerName", valueFromJson(w["owner"])});
    } else if (pid) {
      for (const auto& a : d_.apps)
        if (a.pid == *pid && a.localizedName) entry.push_back(platform::DictionaryEntry{"kCGWindowOwnerName", Value::string(*a.localizedName)});
    }
    if (w.contains("title")) entry.push_back(platform::DictionaryEntry{"kCGWindowName", valueFromJson(w["title"])});
    entry.push_back(platform::DictionaryEntry{"kCGWindowIsOnscreen", Value::boolean(w.value("onScreen", true))});
    entry.push_back(platform::DictionaryEntry{"kCGWindowLayer", Value::numeric(w.value("layer", 0.0))});
    if (auto it = w.find("entry"); it != w.end()) {
      for (const auto& item : it->items()) {
        const std::string& key = item.key();
        std::erase_if(entry, [&key](const auto& e) { return e.key == key; });
        if (!item.value().is_null()) entry.push_back(platform::DictionaryEntry{key, valueFromJson(item.value())});
      }
    }
    fw.entry = Value::dict(std::move(entry));
    fw.desktopElement = w.value("desktop", false);
    fw.capturable = w.value("capturable", true);
    fw.color = w.value("color", -1);
    if (number && pid && frame && *number >= 0 && *number <= 4294967295.0) {
      fw.capture = platform::CapturableWindow{static_cast<platform::WindowNumber>(*number), *frame,
                                              static_cast<platform::Pid>(*pid)};
      if (fw.color < 0) fw.color = 40 + static_cast<int>(fw.capture->id % 200);
    }
    for (const auto& [key, v] : w.items()) {
      static const char* keys[] = {"id", "pid", "frame", "owner", "title", "onScreen", "layer", "entry",
                                   "desktop", "capturable", "color"};
      bool ok = false;
      for (const char* k : keys) ok = ok || key == k;
      if (!ok) throw std::runtime_error("unknown window key \"" + key + "\"");
    }
    d_.windows.push_back(std::move(fw));
  }

  void display(const json& s) {
    FakeDisplay fd;
    fd.id = s.at("id").get<platform::DisplayId>();
    auto r = s.at("frame").get<std::vector<double>>();
    if (r.size() != 4) throw std::runtime_error("frame takes [x, y, w, h]");
    fd.frame = {r[0], r[1], r[2], r[3]};
    if (s.contains("scale")) fd.scale = valueFromJson(s["scale"]).number;
    fd.name = s.value("name", "Display " + std::to_string(fd.id));
    if (s.contains("deviceDescription")) fd.deviceDescription = valueFromJson(s["deviceDescription"]);
    fd.capturable = s.value("capturable", true);
    fd.listed = s.value("listed", true);
    if (s.value("main", false)) d_.mainDisplay = fd.id;
    d_.displays.push_back(fd);
  }

  void resolveValue(Value& v) {
    // Values nest only as deep as the fixture wrote them.
    if (v.kind == Value::Kind::Element) {
      auto h = std::const_pointer_cast<FakeElementHandle>(
          std::static_pointer_cast<const FakeElementHandle>(v.element));
      auto it = d_.nodesById.find(h->id);
      if (it == d_.nodesById.end()) throw std::runtime_error("unknown element id \"" + h->id + "\"");
      h->node = it->second;
    }
    for (auto& e : v.list) resolveValue(e);
    for (auto& [k, e] : v.dictionary) resolveValue(e);
  }

  void resolve() {
    for (auto& node : d_.nodes) {
      for (auto& [name, r] : node.attributes)
        if (r.value) resolveValue(*r.value);
      node.childNodes.clear();
      for (const auto& c : node.childIds) {
        auto it = d_.nodesById.find(c);
        if (it == d_.nodesById.end()) throw std::runtime_error("unknown element id \"" + c + "\"");
        node.childNodes.push_back(it->second);
      }
    }
  }

  FakeWorld& d_;
  int generated_ = 0;
};

void FakeWorld::actionDone(const std::string& id, std::string_view action) {
  json changes;
  {
    std::shared_lock lock(mutex);
    auto it = nodesById.find(id);
    if (it == nodesById.end()) return;
    auto scripted = it->second->onAction.find(action);
    if (scripted == it->second->onAction.end()) return;
    changes = scripted->second;
  }
  makeChanges(std::move(changes));
}

void FakeWorld::makeChanges(json changes) {
  for (auto& c : changes) {
    const auto after = std::chrono::milliseconds(static_cast<std::int64_t>(c.value("after", 0.0)));
    auto make = [this, c = std::move(c)] {
      {
        std::lock_guard lock(mutex);
        FixtureLoader(*this).change(c);
      }
      noteChange();
    };
    if (after.count() == 0) {
      make();
    } else {
      callBackAfter(after, std::move(make));
    }
  }
}

FakeDesktop::FakeDesktop(const json& fixture) : FakeDesktop() {
  FixtureLoader(world_).load(fixture);
}

}  // namespace deskhand::fake
