#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mcp/bearer_token.h"
#include "mcp/http_origin.h"

namespace deskhand::mcp {
namespace {

TEST(BearerToken, MatchesTheTokenAloneUnderTheBearerScheme) {
  const std::string token = "Zq3-9_abcdefghijklmnopqrstuvwxyzABCDEFGHIJK";
  struct Case {
    std::string header;
    bool matches;
  } cases[] = {
      {"Bearer " + token, true},
      {"bearer " + token, true},
      {"BEARER   " + token + " ", true},
      {"Bearer " + token + "x", false},
      {"Bearer " + token.substr(1), false},
      {"Bearer " + token.substr(0, token.size() - 1) + "L", false},
      {"Basic " + token, false},
      {token, false},
      {"Bearer", false},
      {"", false},
      {"Bearer " + token + "\r\nX: y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bearerMatches(c.header, token), c.matches) << c.header;
  EXPECT_FALSE(bearerMatches("Bearer ", "")) << "an empty token matches nothing";
}

TEST(BearerToken, IsFreshEachTimeAndUrlSafe) {
  auto a = newBearerToken(), b = newBearerToken();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 43u);
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
}

TEST(BearerToken, FileIsTheOwnersAloneAndReplacesWhatWasThere) {
  char dir[] = "/tmp/deskhand-token-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/token", elsewhere = std::string(dir) + "/elsewhere";
  // A link planted where the file goes is replaced, never written through.
  std::ofstream(elsewhere) << "untouched";
  ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
  const mode_t old = ::umask(0);  // the file's mode does not hang on the umask
  ASSERT_TRUE(writeTokenFile(path, "secret-token"));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text, other;
  std::getline(std::ifstream(path), text);
  std::getline(std::ifstream(elsewhere), other);
  EXPECT_EQ(text, "secret-token");
  EXPECT_EQ(other, "untouched");
  EXPECT_FALSE(writeTokenFile(std::string(dir) + "/no/such/dir/token", "x"));
  ::unlink(path.c_str());
  ::unlink(elsewhere.c_str());
  ::rmdir(dir);
}

TEST(HostRules, TakeThisServersNamesAndOriginsAlone) {
  HostRules loopback("127.0.0.1", 8765, true, {}, {});
  struct Case {
    const char* host;
    bool allowed;
  } hosts[] = {
      {"127.0.0.1:8765", true}, {"localhost:8765", true}, {"LOCALHOST:8765", true}, {"[::1]:8765", true},
      {"localhost", true},      {"127.0.0.1", true},      {"localhost:8766", false}, {"evil.example.com", false},
      {"evil.example.com:8765", false}, {"127.0.0.1.evil.com:8765", false}, {"", false}, {"::1:8765", false},
  };
  for (const auto& c : hosts) EXPECT_EQ(loopback.hostAllowed(c.host), c.allowed) << c.host;
  struct {
    const char* origin;
    bool allowed;
  } origins[] = {
      {"", true},  // not a browser
      {"http://localhost:8765", true},   {"http://127.0.0.1:8765", true}, {"https://[::1]:8765", true},
      {"http://localhost:3000", false},  {"http://evil.example.com", false}, {"null", false},
      {"file://", false},                {"http://localhost:8765/x", false}, {"chrome-extension://abc", false},
  };
  for (const auto& c : origins) EXPECT_EQ(loopback.originAllowed(c.origin), c.allowed) << c.origin;

  // Behind a reverse proxy: the names it forwards, and the origins given.
  HostRules proxied("0.0.0.0", 8765, false, {"mcp.example.org"}, {"https://app.example.org"});
  EXPECT_TRUE(proxied.hostAllowed("mcp.example.org"));
  EXPECT_FALSE(proxied.hostAllowed("0.0.0.0:8765"));
  EXPECT_FALSE(proxied.hostAllowed("localhost:8765"));
  EXPECT_TRUE(proxied.originAllowed("https://app.example.org"));
  EXPECT_TRUE(proxied.originAllowed("https://mcp.example.org"));
  EXPECT_FALSE(proxied.originAllowed("https://evil.example.org"));
}

TEST(HostRules, TellLoopbackAddresses) {
  for (const char* yes : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "localhost", "LocalHost"})
    EXPECT_TRUE(isLoopbackHost(yes)) << yes;
  for (const char* no : {"0.0.0.0", "::", "192.168.1.2", "128.0.0.1", "localhost.example.com", "::ffff:10.0.0.1", ""})
    EXPECT_FALSE(isLoopbackHost(no)) << no;
}

}  // namespace
}  // namespace deskhand::mcp
