#include "ui/layout_file.h"

#include "shell/file_write.h"
#include "support/temp_settings.h"

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A file the terminal writes: every key, in the record's order.
constexpr std::string_view kTwoColumns = R"([
  {
    "conn": 7,
    "ex": "okx_swap",
    "sym": "BTC-USDT-SWAP",
    "scale": "0.1",
    "factor": 10,
    "qty": "0.05",
    "qty_usd": false,
    "lev": 20,
    "usd_presets": [
      "10",
      "25",
      "50",
      "100",
      "250"
    ],
    "coin_presets": [
      "0.01",
      "0.02",
      "0.05",
      "0.1",
      "0.2"
    ],
    "pnl_alt": true,
    "cluster_frac": 0.3,
    "vol_extra": 12.5,
    "weight": 1.0
  },
  {
    "conn": 0,
    "ex": "borvex",
    "sym": "",
    "scale": "0.01",
    "factor": 1,
    "qty": "100",
    "qty_usd": true,
    "lev": 5,
    "usd_presets": [
      "5",
      "10",
      "20",
      "40",
      "80"
    ],
    "coin_presets": [],
    "pnl_alt": false,
    "cluster_frac": 0.45,
    "vol_extra": 0.0,
    "weight": 0.62
  }
])";

class LayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::kTempSettingsParent.path /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "layout.json";
  }
  net::any_io_executor ex() { return io_.get_executor(); }
  std::optional<LadderColumn> read(std::string_view text) { return read_column(boost::json::parse(text), ex()); }
  std::string file_text() {
    Result<std::string> r = read_file(path_);
    return r.ok() ? *r : "<" + r.error() + ">";
  }

  boost::asio::io_context io_;  // outlives the columns and their feeds
  AppLog log_;
  fs::path dir_, path_;
};

TEST_F(LayoutTest, EntriesWithoutConnOrVenueAreDropped) {
  const char* kDropped[] = {
      R"({"ex":"okx_swap"})",           R"({"conn":-1,"ex":"okx_swap"})",
      R"({"conn":"3","ex":"okx_swap"})", R"({"conn":1.5,"ex":"okx_swap"})",
      R"({"conn":4294967296,"ex":"x"})", R"({"conn":1})",
      R"({"conn":1,"ex":5})",            R"([1,"okx_swap"])",
      R"("okx_swap")",
  };
  for (const char* entry : kDropped) {
    SCOPED_TRACE(entry);
    EXPECT_FALSE(read(entry));
  }
}

TEST_F(LayoutTest, OnlyConnAndVenueGiveTheDefaults) {
  std::optional<LadderColumn> col = read(R"({"conn":3,"ex":"okx_swap"})");
  ASSERT_TRUE(col);
  EXPECT_EQ(col->conn, 3u);
  EXPECT_EQ(col->ex(), "okx_swap");
  EXPECT_EQ(col->sym(), "");
  EXPECT_EQ(col->scale(), "0.01");
  EXPECT_EQ(col->qty, "1");
  EXPECT_FALSE(col->qty_usd);
  EXPECT_EQ(col->lev, 5u);
  EXPECT_EQ(col->factor, 1u);
  EXPECT_EQ(col->usd_presets, (std::array<std::string, 5>{"10", "25", "50", "100", "250"}));
  EXPECT_TRUE(col->coin_presets.empty());
  EXPECT_FLOAT_EQ(col->cluster_frac, 0.45f);
  EXPECT_FLOAT_EQ(col->weight, 1.0f);
  EXPECT_FALSE(col->feed.task);
  EXPECT_TRUE(col->restored);
  EXPECT_TRUE(col->setup_pending);
  EXPECT_EQ(col->feed.step_e8, 1'000'000);

  EXPECT_TRUE(read(R"({"conn":3,"ex":"okx_swap","sym":"BTC-USDT-SWAP"})")->feed.task);
}

TEST_F(LayoutTest, ValuesOfTheWrongShapeKeepTheirDefaults) {
  struct Case {
    const char* extra;
    std::function<void(const LadderColumn&)> check;
  };
  const auto defaults = std::array<std::string, 5>{"10", "25", "50", "100", "250"};
  const Case kCases[] = {
      {R"("usd_presets":["1","2","3","4"])", [&](auto& c) { EXPECT_EQ(c.usd_presets, defaults); }},
      {R"("usd_presets":["1","2","3","4","5","6"])", [&](auto& c) { EXPECT_EQ(c.usd_presets, defaults); }},
      {R"("usd_presets":["1","2","3","4",5])", [&](auto& c) { EXPECT_EQ(c.usd_presets, defaults); }},
      {R"("usd_presets":["1","2","3","4","5"])", [](auto& c) { EXPECT_EQ(c.usd_presets[4], "5"); }},
      {R"("coin_presets":["0.1","0.2"])", [](auto& c) { EXPECT_TRUE(c.coin_presets.empty()); }},
      {R"("lev":0)", [](auto& c) { EXPECT_EQ(c.lev, 1u); }},
      {R"("lev":50)", [](auto& c) { EXPECT_EQ(c.lev, 50u); }},  // capped once the instrument is known
      {R"("lev":"10")", [](auto& c) { EXPECT_EQ(c.lev, 5u); }},
      {R"("factor":0)", [](auto& c) { EXPECT_EQ(c.factor, 1u); }},
      {R"("factor":100.0)", [](auto& c) { EXPECT_EQ(c.factor, 100u); }},
      {R"("qty":0.5)", [](auto& c) { EXPECT_EQ(c.qty, "1"); }},
      {R"("qty_usd":"true")", [](auto& c) { EXPECT_FALSE(c.qty_usd); }},
      {R"("weight":"2")", [](auto& c) { EXPECT_FLOAT_EQ(c.weight, 1.0f); }},
      {R"("weight":1e300)", [](auto& c) { EXPECT_FLOAT_EQ(c.weight, 1.0f); }},
      {R"("cluster_frac":1)", [](auto& c) { EXPECT_FLOAT_EQ(c.cluster_frac, 1.0f); }},
      {R"("scale":0.1)", [](auto& c) { EXPECT_EQ(c.scale(), "0.01"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extra);
    std::optional<LadderColumn> col = read(std::string(R"({"conn":1,"ex":"okx_swap",)") + c.extra + "}");
    ASSERT_TRUE(col);
    c.check(*col);
  }
}

TEST_F(LayoutTest, FileRoundTripsByteForByte) {
  ASSERT_TRUE(write_file_whole(path_, kTwoColumns).ok());
  LoadedLayout loaded = load_layout(path_, ex(), log_);
  ASSERT_EQ(loaded.columns.size(), 2u);
  EXPECT_EQ(loaded.columns[0].sym(), "BTC-USDT-SWAP");
  EXPECT_EQ(loaded.columns[0].factor, 10u);
  EXPECT_FLOAT_EQ(loaded.columns[0].cluster_frac, 0.3f);
  EXPECT_TRUE(loaded.columns[0].pnl_alt);
  EXPECT_EQ(loaded.columns[1].usd_presets[4], "80");
  EXPECT_TRUE(loaded.columns[1].qty_usd);
  EXPECT_TRUE(log_.lines().empty());

  EXPECT_EQ(layout_json_text(loaded.columns), kTwoColumns);
  EXPECT_EQ(loaded.text, kTwoColumns);

  // Nothing changed: nothing written, not even the same bytes again.
  const fs::file_time_type before = fs::last_write_time(path_);
  LayoutSaver saver(path_, loaded.text);
  ASSERT_TRUE(saver.save_if_changed(loaded.columns).ok());
  EXPECT_EQ(fs::last_write_time(path_), before);

  loaded.columns[1].weight = 1.5f;
  ASSERT_TRUE(saver.save_if_changed(loaded.columns).ok());
  std::string text = file_text();
  EXPECT_THAT(text, HasSubstr("\"weight\": 1.5\n"));
  EXPECT_EQ(text, saver.written());
}

TEST_F(LayoutTest, DamagedFileGivesNoColumnsAndStaysUntilAChange) {
  const char* kDamaged[] = {"[{\"conn\":1,", "", "{\"conn\":1,\"ex\":\"okx_swap\"}", "\xff\xfe"};
  for (const char* damaged : kDamaged) {
    SCOPED_TRACE(damaged);
    AppLog log;
    ASSERT_TRUE(write_file_whole(path_, damaged).ok());
    LoadedLayout loaded = load_layout(path_, ex(), log);
    EXPECT_TRUE(loaded.columns.empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("layout.json"));

    // The frame's checks and the exit save leave it alone...
    LayoutSaver saver(path_, loaded.text);
    const auto t0 = std::chrono::steady_clock::now();
    saver.check(loaded.columns, t0);
    saver.check(loaded.columns, t0 + std::chrono::seconds(3));
    ASSERT_TRUE(saver.save_if_changed(loaded.columns).ok());
    EXPECT_EQ(file_text(), damaged);

    // ...until the user adds a column.
    loaded.columns.push_back(make_ladder_column(ex(), 2, "bybit_linear", "", "0.01"));
    ASSERT_TRUE(saver.save_if_changed(loaded.columns).ok());
    EXPECT_THAT(file_text(), HasSubstr("\"ex\": \"bybit_linear\""));
  }
}

TEST_F(LayoutTest, DroppedEntriesAreLoggedAndTheRestLoads) {
  ASSERT_TRUE(write_file_whole(path_, R"([{"ex":"okx_swap"},{"conn":2,"ex":"bybit_linear"},7])").ok());
  LoadedLayout loaded = load_layout(path_, ex(), log_);
  ASSERT_EQ(loaded.columns.size(), 1u);
  EXPECT_EQ(loaded.columns[0].conn, 2u);
  std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("колонка 1 пропущена"));
  EXPECT_THAT(lines[1], HasSubstr("колонка 3 пропущена"));
}

TEST_F(LayoutTest, MissingFileIsQuietAndEmpty) {
  LoadedLayout loaded = load_layout(dir_ / "none.json", ex(), log_);
  EXPECT_TRUE(loaded.columns.empty());
  EXPECT_EQ(loaded.text, "[]");
  EXPECT_TRUE(log_.lines().empty());
  EXPECT_TRUE(load_layout(std::nullopt, ex(), log_).columns.empty());
}

TEST_F(LayoutTest, SaverRetriesAFailedWriteAndChecksEveryTwoSeconds) {
  const fs::path nested = dir_ / "gone" / "layout.json";
  std::vector<LadderColumn> cols;
  cols.push_back(make_ladder_column(ex(), 1, "okx_swap", "", "0.01"));
  LayoutSaver saver(nested, "[]");
  Result<> r = saver.save_if_changed(cols);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("layout.json"));
  EXPECT_EQ(saver.written(), "[]");

  fs::create_directories(nested.parent_path());
  const auto t0 = std::chrono::steady_clock::now();
  saver.check(cols, t0);  // the first check runs at once
  EXPECT_TRUE(fs::exists(nested));

  cols[0].lev = 9;
  saver.check(cols, t0 + std::chrono::seconds(2));  // exactly 2 s: too early
  EXPECT_THAT(saver.written(), HasSubstr("\"lev\": 5"));
  saver.check(cols, t0 + std::chrono::milliseconds(2001));
  EXPECT_THAT(saver.written(), HasSubstr("\"lev\": 9"));
}

}  // namespace
