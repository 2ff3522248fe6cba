#pragma once
// Plain values that cross the platform seam. No OS type appears here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deskhand::platform {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// An element of another process's accessibility tree. Each backend subclasses
// it; the core only holds, copies and hands back the handle. Holding the
// shared_ptr is holding a reference on the platform object.
class ElementObject {
 public:
  virtual ~ElementObject() = default;
  // Whether both handles name the same object of the platform (an element
  // read twice gives two handles). By default a handle is only itself.
  virtual bool sameAs(const ElementObject& other) const { return this == &other; }
  // Equal for handles that are sameAs each other.
  virtual std::size_t identityHash() const { return std::hash<const void*>()(this); }
  // Whether the platform may make the element anew each time it is read,
  // so that a handle read later names it without being sameAs this one
  // (the children of an object that manages its descendants: cells made
  // when asked for). Such an element is told by where it stands instead.
  virtual bool transient() const { return false; }
  // Where a transient element stands among its parent's children as the
  // platform numbers them (a cell's index, whatever was left out of the
  // list as not showing); -1 when the platform does not say, and its place
  // in the list is taken.
  virtual std::int64_t indexInParent() const { return -1; }
};
using Element = std::shared_ptr<const ElementObject>;

struct DictionaryEntry;

// A value as the platform hands it over: an attribute's value, an entry of the
// window list, the session description. Booleans are their own kind so that
// readers can insist on one; readers that take numbers take booleans as 1 and 0.
struct Value {
  enum class Kind : std::uint8_t { Boolean, Number, Text, Element, List, Dictionary, Point, Size, Other };

  Kind kind = Kind::Other;
  double number = 0;  // Boolean (0 or 1) and Number
  std::string text;   // Text; for Other, a name of what it was
  Element element;
  std::vector<Value> list;
  std::vector<DictionaryEntry> dictionary;  // in the platform's order
  Point point;
  Size size;

  // Declared here and defined below, where every member's type is complete.
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value boolean(bool b);
  static Value numeric(double d);
  static Value string(std::string s);
  static Value of(Element e);
  static Value listOf(std::vector<Value> items);
  static Value dict(std::vector<DictionaryEntry> entries);
  static Value ofPoint(Point p);
  static Value ofSize(Size s);
  static Value other(std::string what);

  bool isNumber() const { return kind == Kind::Number || kind == Kind::Boolean; }
  // First entry with that key, or null.
  const Value* find(std::string_view key) const;
};

struct DictionaryEntry {
  std::string key;
  Value value;
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

inline Value Value::boolean(bool b) { Value v; v.kind = Kind::Boolean; v.number = b ? 1 : 0; return v; }
inline Value Value::numeric(double d) { Value v; v.kind = Kind::Number; v.number = d; return v; }
inline Value Value::string(std::string s) { Value v; v.kind = Kind::Text; v.text = std::move(s); return v; }
inline Value Value::of(Element e) { Value v; v.kind = Kind::Element; v.element = std::move(e); return v; }
inline Value Value::listOf(std::vector<Value> items) { Value v; v.kind = Kind::List; v.list = std::move(items); return v; }
inline Value Value::dict(std::vector<DictionaryEntry> entries) {
  Value v; v.kind = Kind::Dictionary; v.dictionary = std::move(entries); return v;
}
inline Value Value::ofPoint(Point p) { Value v; v.kind = Kind::Point; v.point = p; return v; }
inline Value Value::ofSize(Size s) { Value v; v.kind = Kind::Size; v.size = s; return v; }
inline Value Value::other(std::string what) { Value v; v.kind = Kind::Other; v.text = std::move(what); return v; }

inline const Value* Value::find(std::string_view key) const {
  if (kind != Kind::Dictionary) return nullptr;
  for (const auto& [k, v] : dictionary)
    if (k == key) return &v;
  return nullptr;
}

using Pid = std::int32_t;
using WindowNumber = std::uint32_t;
using DisplayId = std::uint32_t;

}  // namespace deskhand::platform
