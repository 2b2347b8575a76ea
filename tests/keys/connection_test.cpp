#include "keys/connection.h"

#include "keys_files.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "support/failing_writes.h"
#include "support/temp_settings.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace keys_test;
using testing::HasSubstr;

namespace {

// Two connections as the file holds them: sorted keys ("proxy" before
// "proxy_on"), two-blank indent, colour one number a line, no final newline.
const char* const kGolden = R"([
  {
    "autoconnect": true,
    "bitget_mode": "legacy",
    "color": [
      10,
      200,
      0
    ],
    "enabled": true,
    "exchange": "binance_usdm",
    "id": 1,
    "name": "Главный",
    "proxy": null,
    "proxy_on": false,
    "save_keys": true,
    "view_only": false
  },
  {
    "autoconnect": false,
    "bitget_mode": "unified",
    "color": [
      255,
      1,
      2
    ],
    "enabled": false,
    "exchange": "bitget_usdt",
    "id": 4294967295,
    "name": "",
    "proxy": 7,
    "proxy_on": true,
    "save_keys": false,
    "view_only": true
  }
])";

TEST(ConnectionsFile, GoldenTextRoundTripsByteForByte) {
  fs::path dir = fresh_dir("golden");
  fs::path file = dir / "connections.json";
  put(file, kGolden);
  std::vector<Connection> list = load_connections(file);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Главный");
  EXPECT_EQ(list[1].id, 4294967295u);
  EXPECT_EQ(list[1].proxy, 7u);
  EXPECT_EQ(list[1].bitget_mode, BitgetMode::Unified);
  ASSERT_TRUE(save_connections(list, file).ok());
  EXPECT_EQ(slurp(file), kGolden);

  ASSERT_TRUE(save_connections({}, file).ok());
  EXPECT_EQ(slurp(file), "[]");

  // Built in any order, written in one.
  Connection c;
  c.id = 3;
  c.exchange = "okx_swap";
  c.proxy = 2;
  c.bitget_mode = BitgetMode::Classic;
  ASSERT_TRUE(save_connections({c}, file).ok());
  std::vector<Connection> back = load_connections(file);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], c);
}

// What an entry with "id" 1, "exchange" "x" and the colour reads as when
// nothing else is given; `tweak` sets what a row expects besides.
template <class F = void (*)(Connection&)>
Connection read_as(std::array<std::uint8_t, 3> color, F tweak = [](Connection&) {}) {
  Connection c;
  c.id = 1;
  c.exchange = "x";
  c.color = color;
  tweak(c);
  return c;
}

TEST(ConnectionsFile, ReadsEntriesWithDefaultsAndRejectsTheUnusable) {
  struct Case {
    const char* name;
    const char* entry;
    std::optional<Connection> want;
  };
  const Case cases[] = {
      {"only the three: defaults", R"({"id":1,"exchange":"x","color":[1,2,3]})", read_as({1, 2, 3})},
      {"colour skips non-integers", R"({"id":1,"exchange":"x","color":[10,"x",20,30]})", read_as({10, 20, 30})},
      {"colour skips negatives and fractions", R"({"id":1,"exchange":"x","color":[-1,1.5,1,2,3]})", read_as({1, 2, 3})},
      {"colour keeps the low 8 bits", R"({"id":1,"exchange":"x","color":[300,0,0]})", read_as({44, 0, 0})},
      {"two colours", R"({"id":1,"exchange":"x","color":[10,20]})", std::nullopt},
      {"colour not a list", R"({"id":1,"exchange":"x","color":"red"})", std::nullopt},
      {"no exchange", R"({"id":1,"color":[1,2,3]})", std::nullopt},
      {"negative id", R"({"id":-1,"exchange":"x","color":[1,2,3]})", std::nullopt},
      {"fractional id", R"({"id":1.5,"exchange":"x","color":[1,2,3]})", std::nullopt},
      {"id as text", R"({"id":"1","exchange":"x","color":[1,2,3]})", std::nullopt},
      {"not an object", R"([1,2,3])", std::nullopt},
      {"id wider than 32 bits keeps the low ones", R"({"id":4294967297,"exchange":"x","color":[1,2,3]})",
       read_as({1, 2, 3})},
      {"enabled false, autoconnect true", R"({"id":1,"exchange":"x","color":[1,2,3],"enabled":false,"autoconnect":true})",
       read_as({1, 2, 3})},
      {"enabled true, autoconnect false", R"({"id":1,"exchange":"x","color":[1,2,3],"enabled":true,"autoconnect":false})",
       read_as({1, 2, 3}, [](Connection& c) { c.enabled = c.autoconnect = false; })},
      {"Classic with a capital", R"({"id":1,"exchange":"x","color":[1,2,3],"bitget_mode":"Classic"})", read_as({1, 2, 3})},
      {"legacy", R"({"id":1,"exchange":"x","color":[1,2,3],"bitget_mode":"legacy"})", read_as({1, 2, 3})},
      {"mode as a number", R"({"id":1,"exchange":"x","color":[1,2,3],"bitget_mode":1})", read_as({1, 2, 3})},
      {"unified", R"({"id":1,"exchange":"x","color":[1,2,3],"bitget_mode":"unified"})",
       read_as({1, 2, 3}, [](Connection& c) { c.bitget_mode = BitgetMode::Unified; })},
      {"negative proxy", R"({"id":1,"exchange":"x","color":[1,2,3],"proxy":-1,"proxy_on":true})",
       read_as({1, 2, 3}, [](Connection& c) { c.proxy_on = true; })},
      {"switches and texts", R"({"id":1,"exchange":"x","color":[1,2,3],"name":"N","view_only":false,"save_keys":true,"proxy":0})",
       read_as({1, 2, 3}, [](Connection& c) {
         c.name = "N";
         c.view_only = false;
         c.save_keys = true;
         c.proxy = 0;
       })},
      {"switches of the wrong kind take the defaults", R"({"id":1,"exchange":"x","color":[1,2,3],"name":5,"view_only":0,"save_keys":"yes"})",
       read_as({1, 2, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Connection> got = connection_from_json(json::parse(c.entry));
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(parse_bitget_mode("classic"), BitgetMode::Classic);
  EXPECT_EQ(parse_bitget_mode(std::nullopt), BitgetMode::Auto);
  EXPECT_EQ(bitget_mode_label(BitgetMode::Auto), is_english() ? "Auto" : "Авто");
}

TEST(ConnectionsFile, WholeFileFailuresGiveAnEmptyListAndKeepACopy) {
  fs::path dir = fresh_dir("bad_files");
  fs::path file = dir / "connections.json";
  EXPECT_TRUE(load_connections(file).empty());  // no file
  EXPECT_TRUE(load_connections(std::nullopt).empty());
  EXPECT_EQ(save_connections({}, std::nullopt).error(), "нет папки настроек");

  put(file, R"([{"id":1,"exchange":"a","color":[1,2,3]},{"id":2,"color":[1,2,3]},{"id":3,"exchange":"c","color":[1,2,3]}])");
  std::vector<Connection> list = load_connections(file);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 1u);
  EXPECT_EQ(list[1].id, 3u);
  EXPECT_FALSE(fs::exists(dir / "connections.json.bak"));  // a dropped entry is no whole-file failure

  for (const char* text : {"", "{}", "null", "[{\"id\":1, tor"}) {
    SCOPED_TRACE(text);
    fs::remove(dir / "connections.json.bak");
    put(file, text);
    EXPECT_TRUE(load_connections(file).empty());
    EXPECT_EQ(slurp(file), text);  // reading never rewrites
    if (*text) {
      // The next save replaces the file: the user's text survives beside it.
      EXPECT_EQ(slurp(dir / "connections.json.bak"), text);
    } else {
      EXPECT_FALSE(fs::exists(dir / "connections.json.bak"));
    }
  }
  bool logged = false;
  for (const std::string& line : app_log().lines()) logged |= line.find("connections.json.bak") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(ConnectionsFile, AFailedSaveLeavesTheOldFileAndSaysWhy) {
  fs::path dir = fresh_dir("save_fails");
  fs::path file = dir / "connections.json";
  put(file, kGolden);
  Result<> r = [&] {
    test_support::FailingWrites full;
    return save_connections({}, file);
  }();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("connections.json"));
  EXPECT_THAT(r.error(), HasSubstr(std::strerror(EFBIG)));
  EXPECT_EQ(slurp(file), kGolden);
}

TEST(ConnectionFromVenue, RowIdNameColourAndDefaultSwitches) {
  const VenueInfo* okx = venue_info("okx_swap");
  ASSERT_NE(okx, nullptr);
  const VenueInfo watch_only{"okx_spot", "OKX Spot", "OS", 'S', false};
  struct Case {
    const VenueInfo* row;
    std::uint32_t id;
    std::array<std::uint8_t, 3> color;
    bool view_only;
  };
  const Case kCases[] = {{okx, 7, {10, 200, 0}, false}, {&watch_only, 0, {255, 255, 255}, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.row->id);
    Connection want;  // every switch at its default
    want.id = c.id;
    want.exchange = std::string(c.row->id);
    want.name = std::string(c.row->name);
    want.color = c.color;
    want.view_only = c.view_only;
    EXPECT_EQ(connection_from_venue(c.id, *c.row, c.color), want);
  }
  const Connection made = connection_from_venue(7, *okx, {1, 2, 3});
  EXPECT_EQ(made.name, "OKX Futures");
  EXPECT_TRUE(made.enabled && made.autoconnect);
  EXPECT_FALSE(made.save_keys || made.proxy_on || made.proxy);
  EXPECT_EQ(made.bitget_mode, BitgetMode::Auto);
}

}  // namespace
