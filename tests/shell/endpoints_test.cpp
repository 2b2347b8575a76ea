#include "shell/endpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Endpoints, RewritesListedBasesKeepingPathAndQuery) {
  Result<Endpoints> e = Endpoints::parse(R"({
    "wss://fstream.binance.com": "ws://127.0.0.1:9001",
    "https://fapi.binance.com": "http://127.0.0.1:9002/",
    "https://api.bybit.com:8443": "http://127.0.0.1:9003"
  })");
  ASSERT_TRUE(e.ok()) << e.error();
  struct Case {
    const char* url;
    const char* want;
  };
  const Case kCases[] = {
      {"wss://fstream.binance.com/ws/btcusdt@depth", "ws://127.0.0.1:9001/ws/btcusdt@depth"},
      {"https://fapi.binance.com/fapi/v1/exchangeInfo?x=1", "http://127.0.0.1:9002/fapi/v1/exchangeInfo?x=1"},
      {"https://fapi.binance.com", "http://127.0.0.1:9002"},
      {"https://FAPI.binance.com/x", "http://127.0.0.1:9002/x"},  // host names ignore case
      {"https://api.bybit.com:8443/v5", "http://127.0.0.1:9003/v5"},
      {"https://api.bybit.com/v5", "https://api.bybit.com/v5"},  // other port: not listed
      {"https://fapi.binance.com.evil.io/x", "https://fapi.binance.com.evil.io/x"},
      {"wss://stream.binance.com/ws", "wss://stream.binance.com/ws"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(e->resolve(c.url), c.want);
  }
}

// The scheme's default port written out or left out: one base, on either
// side of the file and in the URL asked for.
TEST(Endpoints, ADefaultPortIsTheSameBase) {
  Result<Endpoints> e = Endpoints::parse(R"({
    "wss://ws.okx.com:443": "ws://127.0.0.1:9001",
    "https://x": "http://127.0.0.1:80",
    "ws://plain.example:80": "wss://127.0.0.1:443",
    "https://alt.example:8443": "http://127.0.0.1:9004"
  })");
  ASSERT_TRUE(e.ok()) << e.error();
  struct Case {
    const char* url;
    const char* want;
  };
  const Case kCases[] = {
      {"wss://ws.okx.com:443/ws/v5/public", "ws://127.0.0.1:9001/ws/v5/public"},
      {"wss://ws.okx.com/ws/v5/public", "ws://127.0.0.1:9001/ws/v5/public"},
      {"https://x:443/a?b=1", "http://127.0.0.1/a?b=1"},
      {"https://x/a", "http://127.0.0.1/a"},
      {"HTTPS://X:443", "http://127.0.0.1"},
      {"ws://plain.example/s", "wss://127.0.0.1/s"},
      {"ws://plain.example:80/s", "wss://127.0.0.1/s"},
      // Another port, or the other scheme's default, is another base.
      {"https://alt.example/v5", "https://alt.example/v5"},
      {"https://alt.example:8443/v5", "http://127.0.0.1:9004/v5"},
      {"https://x:80/a", "https://x:80/a"},
      {"wss://ws.okx.com:8443/ws", "wss://ws.okx.com:8443/ws"},
      {"ws://ws.okx.com/ws", "ws://ws.okx.com/ws"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(e->resolve(c.url), c.want);
  }
  EXPECT_EQ(canonical_base("wss://WS.okx.com:443/ws?x"), "wss://ws.okx.com");
  EXPECT_EQ(canonical_base("https://[::1]:443/x"), "https://[::1]");
  EXPECT_EQ(canonical_base("https://[::443]/x"), "https://[::443]");
  EXPECT_EQ(canonical_base("wss://stream.binance.com:9443/ws"), "wss://stream.binance.com:9443");
}

TEST(Endpoints, RefusesWhatIsNotAMapOfBases) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case kCases[] = {
      {"[1]", "not a JSON object"},
      {"{", "not JSON"},
      {R"({"wss://a.com": 5})", "not a text"},
      {R"({"wss://a.com/path": "ws://127.0.0.1:1"})", "a base is"},
      {R"({"wss://a.com": "ws://127.0.0.1:1/x"})", "a base is"},
      {R"({"a.com": "ws://127.0.0.1:1"})", "a base is"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<Endpoints> e = Endpoints::parse(c.text);
    ASSERT_FALSE(e.ok());
    EXPECT_THAT(e.error(), testing::HasSubstr(c.error));
  }
}

TEST(Endpoints, ProcessWideTableIsReplaceable) {
  Result<Endpoints> e = Endpoints::parse(R"({"https://api.gateio.ws": "http://127.0.0.1:7"})");
  ASSERT_TRUE(e.ok());
  set_endpoints(*e);
  EXPECT_EQ(resolve_url("https://api.gateio.ws/api/v4"), "http://127.0.0.1:7/api/v4");
  set_endpoints(Endpoints{});
  EXPECT_EQ(endpoints()->resolve("https://api.gateio.ws/api/v4"), "https://api.gateio.ws/api/v4");
}

}  // namespace

// The suites run with VANTREL_LOOPBACK_ONLY set: whatever a test forgot to
// point at the mock still stays on this machine.
TEST(Endpoints, UnlistedHostsStayOnLoopbackUnderTheTestSwitch) {
  if (!std::getenv("VANTREL_LOOPBACK_ONLY")) GTEST_SKIP() << "run through ctest";
  set_endpoints(Endpoints::parse(R"({"https://api.gateio.ws": "http://127.0.0.1:7"})").value());
  EXPECT_EQ(resolve_url("https://api.gateio.ws/api/v4/x?y=1"), "http://127.0.0.1:7/api/v4/x?y=1");
  EXPECT_EQ(resolve_url("wss://ws.okx.com:8443/ws/v5/public"), "wss://127.0.0.1:9/ws/v5/public");
  EXPECT_EQ(resolve_url("ws://localhost:5/a"), "ws://localhost:5/a");
  set_endpoints(Endpoints());
}

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text literals of a C++ source, comments left out: plain, raw and
// character literals, and the digit separators of 1'000.
std::vector<std::string> cpp_literals(const std::string& s) {
  std::vector<std::string> out;
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) break;
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"' &&
               (i == 0 || !ident(s[i - 1]) || std::string_view("8uUL").find(s[i - 1]) != std::string_view::npos)) {
      const std::size_t open = s.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = s.find(close, open + 1);
      if (end == std::string::npos) break;
      out.push_back(s.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (s[i] == '"') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      out.push_back(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else if (s[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1])))) {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '\'') j += s[j] == '\\' ? 2 : 1;
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The quoted texts of a CMake file, # comments left out.
std::vector<std::string> cmake_literals(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '#') {
      i = s.find('\n', i);
      if (i == std::string::npos) break;
    } else if (s[i] == '"') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      out.push_back(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// Every base a text literal of src/ names (scheme, a host name, a port),
// in its canonical form, by the host's domain (its last two labels).
std::map<std::string, std::set<std::string>> default_bases(const fs::path& src) {
  static const std::regex kBase(R"((wss?|https?)://([A-Za-z0-9-]+\.)+[A-Za-z][A-Za-z0-9-]*(:[0-9]+)?)");
  std::map<std::string, std::set<std::string>> by_domain;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string(), ext = e.path().extension().string();
    std::vector<std::string> literals;
    if (name == "CMakeLists.txt") {
      literals = cmake_literals(read_text(e.path()));
    } else if (ext == ".h" || ext == ".cpp" || ext == ".inc" || ext == ".in") {
      literals = cpp_literals(read_text(e.path()));
    } else {
      continue;
    }
    for (const std::string& text : literals) {
      for (std::sregex_iterator m(text.begin(), text.end(), kBase), end; m != end; ++m) {
        const std::string base = canonical_base(m->str());
        std::string host = base.substr(base.find("://") + 3);
        host = host.substr(0, host.find(':'));
        const std::size_t last = host.rfind('.');
        const std::size_t before = last == 0 ? std::string::npos : host.rfind('.', last - 1);
        by_domain[before == std::string::npos ? host : host.substr(before + 1)].insert(base);
      }
    }
  }
  return by_domain;
}

constexpr std::string_view kBegin = "<!-- default bases: begin -->";
constexpr std::string_view kEnd = "<!-- default bases: end -->";

std::string readme_block(const std::map<std::string, std::set<std::string>>& by_domain) {
  std::string block = std::string(kBegin) + "\n| venue (domain) | default bases |\n| --- | --- |\n";
  for (const auto& [domain, bases] : by_domain) {
    block += "| " + domain + " |";
    for (const std::string& b : bases) block += " `" + b + "`";
    block += " |\n";
  }
  return block + std::string(kEnd);
}

// A user reads the README to know which bases endpoints.json can reroute:
// the list there is the code's own, every text literal of src/ that names a
// base, whichever module holds it (the private REST bases of the trading
// sessions included).
TEST(Endpoints, ReadmeListsEveryDefaultBase) {
  const char* source = std::getenv("VANTREL_SOURCE");
  if (!source || !*source) GTEST_SKIP() << "VANTREL_SOURCE names the source tree (ctest sets it)";
  const std::map<std::string, std::set<std::string>> bases = default_bases(fs::path(source) / "src");
  ASSERT_TRUE(bases.count("binance.com") && bases.at("binance.com").count("wss://fstream.binance.com"));
  ASSERT_TRUE(bases.count("okx.com") && bases.at("okx.com").count("wss://ws.okx.com"))
      << "a base with its default port is listed without it";
  const std::string readme = read_text(fs::path(source) / "README.md");
  const std::size_t begin = readme.find(kBegin), end = readme.find(kEnd);
  const std::string want = readme_block(bases);
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos && begin < end)
      << "README.md has no list of default bases; this block belongs there:\n" << want;
  EXPECT_EQ(readme.substr(begin, end + kEnd.size() - begin), want)
      << "README.md's default bases differ from the code's; the list as the code has it:\n" << want;
}

}  // namespace
