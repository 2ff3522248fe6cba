#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>

#include "server/request_line.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DESKHAND_ALLOCATION_HOOKS 1
// The sanitizers' allocator tells of every allocation (their allocator
// interface; its header is not installed with GCC).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                          void (*)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*);
#endif

namespace deskhand {
namespace {

using json = nlohmann::json;

struct Case {
  const char* line;
  const char* value;  // what it reads as, as JSON text
};

// A rewrite (a number beyond a double, a lone surrogate) anywhere in a line,
// before or after other text, reads as before: the rest of the line is
// handed on unchanged around it.
TEST(RequestLine, ReadsWhatItRewritesWhereverItStands) {
  const std::string text(5000, 'a');
  const std::string big = "\"" + text + "\"";
  const Case cases[] = {
      {R"({"id":1,"method":"m"})", R"({"id":1,"method":"m"})"},
      {"\xEF\xBB\xBF {\"id\":1}", R"({"id":1})"},
      {R"({"id":1,"params":{"x":1e400}})", R"({"id":1,"params":{"x":"inf"}})"},
      {R"({"id":1,"params":{"x":-1e400,"y":2}})", R"({"id":1,"params":{"x":"-inf","y":2}})"},
      {R"({"id":1,"params":{"x":0e+999999999}})", R"({"id":1,"params":{"x":0}})"},
      {R"({"id":"\ud800","t":"a\udc00b"})", R"({"id":"\ufffd","t":"a\ufffdb"})"},
      {R"({"id":"\ud83d\ude00"})", "{\"id\":\"\xF0\x9F\x98\x80\"}"},
      {R"({"a":[[1,{"b":[2,3]}],[]],"c":{"d":{}}})", R"({"a":[[1,{"b":[2,3]}],[]],"c":{"d":{}}})"},
      {R"({"k":1,"k":{"z":2},"k":[3]})", R"({"k":[3]})"},
      {R"([1,"x",null,true,false,2.5,-7,18446744073709551615])",
       R"([1,"x",null,true,false,2.5,-7,18446744073709551615])"},
      {"\"only a text\"", "\"only a text\""},
  };
  auto read = [](const std::string& line) -> std::string {
    auto parsed = parseRequestLine(line);
    if (!parsed) return "(none)";
    // Infinities have no JSON text: named, to compare.
    auto named = [](const json& v) -> json {
      if (v.is_number_float() && std::isinf(v.get<double>())) return v.get<double>() > 0 ? "inf" : "-inf";
      return v;
    };
    json v = parsed->value;
    if (v.is_object() && v.contains("params") && v["params"].is_object())
      for (auto& [k, x] : v["params"].items()) x = named(x);
    return v.dump();
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.line), json::parse(c.value).dump()) << c.line;
    // The same with a long text before the rewrite, and after it.
    std::string line = c.line;
    if (line.front() == '{' && line != "{}") {
      std::string before = "{\"pad\":" + big + "," + line.substr(1);
      json want = json::parse(c.value);
      want["pad"] = text;
      EXPECT_EQ(read(before), want.dump()) << c.line << " after a long text";
      std::string after = line.substr(0, line.size() - 1) + ",\"pad\":" + big + "}";
      EXPECT_EQ(read(after), want.dump()) << c.line << " before a long text";
    }
  }
  for (const char* refused : {"", "{", R"({"id":1,})", R"({"id":"x)", R"({"a":01})"})
    EXPECT_FALSE(parseRequestLine(refused)) << refused;
  EXPECT_EQ(parseRequestLine(R"({"id": 1e400 ,"x":1})")->idText, "1e400");
}

// A long text is read apart from the rest of the line, the same as the
// reader reads it: every escape, a lone surrogate as U+FFFD, a long key, and
// the same refusals (a control character, an unknown or short escape).
TEST(RequestLine, ReadsLongTextsAsTheReaderDoes) {
  std::string body;
  while (body.size() < 200000) body += "line \\n\\t\\\"q\\\" \\/ \\u00e9\\ud83d\\ude00 caf\xC3\xA9 \\\\ \\b\\f\\r\\u0000";
  const std::string line = R"({"id":1,"params":{"text":")" + body + R"(","k":"small"}})";
  auto parsed = parseRequestLine(line);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->value, json::parse(line));
  const std::string key = R"({"id":2,")" + body + R"(":1,"after":")" + body + R"("})";
  ASSERT_TRUE(parseRequestLine(key));
  EXPECT_EQ(parseRequestLine(key)->value, json::parse(key));
  EXPECT_EQ(parseRequestLine(key)->idText, "2");

  const std::string pad(100000, 'a');
  auto lone = parseRequestLine(R"({"id":3,"t":")" + pad + R"(\ud800x\udc00"})");
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->value["t"], pad + "\xEF\xBF\xBDx\xEF\xBF\xBD");
  for (const std::string& bad : {pad + "\x01", pad + "\\x", pad + "\\u12", pad + "\\ud800\\u12zz", pad + "\\"})
    EXPECT_FALSE(parseRequestLine(R"({"id":4,"t":")" + bad + R"("})")) << bad.substr(pad.size());
}

#ifdef DESKHAND_ALLOCATION_HOOKS
// The bytes allocated and not yet freed while `counting`, and their peak.
struct Allocations {
  std::atomic<bool> counting{false};
  std::atomic<long long> live{0}, peak{0};
};
Allocations& allocations() {
  static Allocations a;
  return a;
}
void onMalloc(const volatile void*, std::size_t size) {
  auto& a = allocations();
  if (!a.counting.load(std::memory_order_relaxed)) return;
  const long long now = a.live.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long peak = a.peak.load();
  while (now > peak && !a.peak.compare_exchange_weak(peak, now)) {
  }
}
void onFree(const volatile void* p) {
  auto& a = allocations();
  if (!a.counting.load(std::memory_order_relaxed) || p == nullptr) return;
  a.live.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}
#endif

// A request that carries a large text (a clipboard write) is read with one
// copy of the text beside the line: the text itself, allocated once at its
// size. (The line was copied to be read, the reader gathered the text twice
// over, growing each by doubling, and its tree copied it again.)
TEST(RequestLine, ALargeTextIsReadWithoutCopiesOfTheLine) {
#ifndef DESKHAND_ALLOCATION_HOOKS
  GTEST_SKIP() << "allocations are counted through the sanitizers' allocator";
#else
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  ASSERT_TRUE(installed);
  const std::size_t size = std::size_t{8} << 20;
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; i += 1000) text[i] = ' ';
  const std::string line = R"({"id":7,"method":"clipboardWrite","params":{"text":")" + text + "\"}}";
  auto& a = allocations();
  a.live = 0;
  a.peak = 0;
  a.counting = true;
  auto parsed = parseRequestLine(line);
  a.counting = false;
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->value["params"]["text"].get_ref<const std::string&>(), text);
  EXPECT_LT(static_cast<double>(a.peak.load()), 1.2 * static_cast<double>(size))
      << "bytes allocated at most while reading a line with a text of " << size << " bytes";
#endif
}

}  // namespace
}  // namespace deskhand
