#include "net/proxy.h"

#include "shell/settings.h"
#include "support/temp_settings.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {


void write_proxies(const std::string& text) {
  std::optional<fs::path> dir = settings_dir();
  ASSERT_TRUE(dir);
  std::ofstream(*dir / "proxies.json", std::ios::trunc) << text;
}

ProxySetting make_proxy(std::uint32_t id, std::string host, std::uint16_t port, std::string password = "") {
  ProxySetting p;
  p.id = id;
  p.name = host;
  p.host = std::move(host);
  p.port = port;
  p.password = std::move(password);
  return p;
}

class MapSecrets final : public SecretSource {
 public:
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string> get(std::string_view name) const override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

TEST(ParseProxyUrl, ReadsTheFormsUsersType) {
  struct Case {
    const char* text;
    ProxyKind kind;
    const char* user;
    const char* pass;
    const char* host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"socks5://u:p@127.0.0.1:1080", ProxyKind::socks5, "u", "p", "127.0.0.1", 1080},
      {"socks5h://proxy.example:1080", ProxyKind::socks5, "", "", "proxy.example", 1080},
      {"SOCKS5://h:1", ProxyKind::socks5, "", "", "h", 1},
      {"http://h:3128/", ProxyKind::http, "", "", "h", 3128},
      {"HTTP://user@h:8080", ProxyKind::http, "user", "", "h", 8080},
      {"  10.0.0.1:8888  ", ProxyKind::unset, "", "", "10.0.0.1", 8888},  // no scheme: kind unset
      // The password may hold '@' and ':'; the last '@' ends it.
      {"http://u:p@ss:w@h:80", ProxyKind::http, "u", "p@ss:w", "h", 80},
      {"socks5://[::1]:1080", ProxyKind::socks5, "", "", "::1", 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<ProxySetting> p = parse_proxy_url(c.text);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->user, c.user);
    EXPECT_EQ(p->password, c.pass);
    EXPECT_EQ(p->host, c.host);
    EXPECT_EQ(p->port, c.port);
    EXPECT_EQ(p->id, 0u);
  }
}

// A TLS proxy would be spoken to in clear text, its password with it: the
// scheme is refused rather than read as plain HTTP.
TEST(ParseProxyUrl, RefusesWhatCannotBeAProxy) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"https://user:pass@h:8080", "https proxies are not supported: use http or socks5"},
      {"HTTPS://h:1", "https proxies are not supported: use http or socks5"},
      {"ftp://host:21", "bad proxy address: unknown scheme \"ftp\": use http or socks5"},
      {"socks4://h:1", "bad proxy address: unknown scheme \"socks4\": use http or socks5"},
      {"", "bad proxy address: no port"},
      {"   ", "bad proxy address: no port"},
      {"host", "bad proxy address: no port"},
      {"host:", "bad proxy address: bad port"},
      {"host:0", "bad proxy address: bad port"},
      {"host:65536", "bad proxy address: bad port"},
      {"host:80x", "bad proxy address: bad port"},
      {"h:-1", "bad proxy address: bad port"},
      {":8080", "bad proxy address: no host"},
      {"http://u:p@:80", "bad proxy address: no host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<ProxySetting> p = parse_proxy_url(c.text);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.error);  // never the password
  }
}

TEST(ProxyEntry, ReadsTheFileShapeAndTakesThePasswordFromTheVaultOnly) {
  MapSecrets vault;
  vault.values["proxy-7-pass"] = "from-vault";
  json::value entry = json::parse(
      R"({"host":"h","id":7,"kind":"socks5","name":"office","password":"leaked","port":1080,"user":"u"})");
  std::optional<ProxySetting> p = read_proxy_entry(entry, vault);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id, 7u);
  EXPECT_EQ(p->name, "office");
  EXPECT_EQ(p->kind, ProxyKind::socks5);
  EXPECT_EQ(p->user, "u");
  EXPECT_EQ(p->password, "from-vault");  // the file's "password" is never read

  std::optional<ProxySetting> none = read_proxy_entry(entry, no_secrets());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->password, "");

  // What we write holds no password and reads back equal.
  json::value written = proxy_to_json(*p);
  EXPECT_FALSE(written.as_object().contains("password"));
  EXPECT_EQ(read_proxy_entry(written, vault), p);
}

// An "https" entry stays one: it is neither dropped nor saved back as plain
// "http" (which would then send its password in clear text); connecting
// through it fails with the refusal instead.
TEST(ProxyEntry, KeepsAnHttpsEntryAsWritten) {
  json::value entry =
      json::parse(R"({"host":"tls-proxy.example","id":4,"kind":"https","name":"TLS","port":443,"user":"u"})");
  std::optional<ProxySetting> p = read_proxy_entry(entry, no_secrets());
  ASSERT_TRUE(p);
  EXPECT_EQ(proxy_to_json(*p), entry);
  EXPECT_EQ(read_proxy_entry(proxy_to_json(*p), no_secrets()), p);
}

TEST(ProxyEntry, SkipsEntriesThatCannotBeRead) {
  for (const char* text : {R"([])", R"({"host":"h","port":1})", R"({"id":1,"port":1})",
                           R"({"id":1,"host":2,"port":1})", R"({"id":-1,"host":"h","port":1})",
                           R"({"id":1,"host":"h","port":70000})", R"({"id":1,"host":"h","port":"80"})",
                           R"({"id":"1","host":"h","port":80})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_proxy_entry(json::parse(text), no_secrets()));
  }
}

TEST(LoadProxies, MissingOrBadFileGivesAnEmptyListAndGoodEntriesLoadInOrder) {
  std::optional<fs::path> dir = settings_dir();
  ASSERT_TRUE(dir);
  fs::remove(*dir / "proxies.json");
  EXPECT_TRUE(load_proxies().empty());

  for (const char* bad : {"", "{", "{\"id\":1}", "null"}) {
    write_proxies(bad);
    EXPECT_TRUE(load_proxies().empty()) << bad;
  }

  write_proxies(R"([{"host":"a","id":2,"kind":"http","name":"A","port":1,"user":""},
                    "junk",
                    {"host":"b","id":1,"kind":"socks5","name":"B","port":2,"user":"x"}])");
  std::vector<ProxySetting> list = load_proxies();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].host, "a");
  EXPECT_EQ(list[1].host, "b");
  EXPECT_EQ(list[1].kind, ProxyKind::socks5);
  // The file itself is left as it was.
  std::ifstream in(*dir / "proxies.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("junk"), std::string::npos);
}

TEST(ProxyMap, MapsSwitchedOnConnectionsAndTheLaterConnectionWins) {
  ProxySetting a = make_proxy(1, "a", 1);
  ProxySetting b = make_proxy(2, "b", 2);
  std::vector<ProxyRoute> routes = {
      {"okx_swap", true, 1},
      {"okx_swap", true, 2},       // same venue, later connection
      {"bybit_linear", false, 1},  // proxy switched off
      {"gate_usdt", true, std::nullopt},
      {"kraken_spot", true, 9},  // no such proxy
      {"binance_usdm", true, 1},
  };
  ProxyMap map = build_proxy_map(routes, {a, b});
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("okx_swap"), b);
  EXPECT_EQ(map.at("binance_usdm"), a);
}

TEST(ProxyRegistry, InstallsReplacesAndCopiesUnderItsLock) {
  ProxySetting a = make_proxy(1, "a", 1, "secret");
  install_proxy_registry({{"binance_usdm", a}});
  EXPECT_EQ(proxy_for("binance_usdm"), a);
  EXPECT_FALSE(proxy_for("okx_swap"));
  EXPECT_FALSE(proxy_for("binance_usd"));  // exact ids only
  EXPECT_EQ(clone_proxy_setting(a), a);

  // Readers on other threads see either the old map or the new one, whole.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        std::optional<ProxySetting> p = proxy_for("binance_usdm");
        if (p && p->host != "a" && p->host != "b") ++torn;
        if (p && p->host == "b" && p->port != 2) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    if (i % 2) install_proxy_registry({{"binance_usdm", a}});
    else install_proxy_registry({{"binance_usdm", make_proxy(2, "b", 2)}});
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn, 0);

  install_proxy_registry({});
  EXPECT_FALSE(proxy_for("binance_usdm"));
  EXPECT_TRUE(installed_proxy_map().empty());
}

}  // namespace
