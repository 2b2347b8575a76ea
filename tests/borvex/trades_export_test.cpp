// The trades window's files: trades_reset and the CSV export.
#include "borvex/trades_export.h"

#include "shell/file_write.h"
#include "shell/settings.h"
#include "support/temp_dir.h"
#include "support/temp_settings.h"
#include "trade/placement_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

using placement_test::LanguageScope;
namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::int64_t kOpen = 1'700'000'000'000;  // 14.11.23 22:13 UTC
constexpr std::int64_t kTz = 3;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets or unsets an environment variable until the scope ends.
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(TradesReset, ReadsOneSignedIntegerAndWritesItsText) {
  const std::optional<fs::path> dir = settings_dir();
  ASSERT_TRUE(dir);
  const fs::path file = *dir / "trades_reset";
  fs::remove(file);
  EXPECT_EQ(load_trades_reset_ms(), 0);  // no file

  struct Case {
    const char* text;
    std::int64_t want;
  };
  const Case cases[] = {
      {" 1700000000000\n", 1700000000000}, {"+1700000000000", 1700000000000}, {"-5", -5}, {"abc", 0}, {"+", 0},
      {"-", 0}, {"", 0}, {"+-5", 0}, {"5 5", 0}, {"9223372036854775808", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    { std::ofstream(file, std::ios::binary) << c.text; }
    EXPECT_EQ(load_trades_reset_ms(), c.want);
  }

  save_trades_reset_ms(-1);
  EXPECT_EQ(slurp(file), "-1");
  save_trades_reset_ms(1700000000123);
  EXPECT_EQ(slurp(file), "1700000000123");
  EXPECT_EQ(load_trades_reset_ms(), 1700000000123);
  save_trades_reset_ms(0);
  EXPECT_EQ(load_trades_reset_ms(), 0);
  fs::remove(file);
}

TEST(TradesCsv, TextCellsCannotShiftColumnsOrRunFormulas) {
  struct Case {
    const char* text;
    const char* cell;
  };
  const Case cases[] = {
      {"BTCUSDT", "BTCUSDT"},
      {"Main;acct", "\"Main;acct\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"=1+2", "'=1+2"},
      {"+7", "'+7"},
      {"-7", "'-7"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=HYPERLINK(\"x\";\"y\")", "\"'=HYPERLINK(\"\"x\"\";\"\"y\"\")\""},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csv_text_cell(c.text), c.cell);
  }
}

Connection named(std::uint32_t id, std::string exchange, std::string name) {
  Connection c;
  c.id = id;
  c.exchange = std::move(exchange);
  c.name = std::move(name);
  return c;
}

struct Fixture {
  std::vector<Connection> connections{named(1, "borvex", "Main;acct"), named(2, "bybit_usdt", "@ops\nline")};
  std::vector<ClosedTrade> rows{
      {.symbol = "=BTC\"USDT",
       .qty = 1.5,
       .notional = 150.456,
       .avg_open = 100.25,
       .avg_close = 101,
       .pnl_pct = -1.234,
       .net_pnl = 2.5,
       .fee = 0.123456,
       .fills = 3,
       .open_ms = kOpen,
       .close_ms = kOpen + 3'600'000,
       .conn = 1,
       .is_long = true},
      {.symbol = "ETH-SWAP-USDT",
       .qty = 0.25,
       .notional = 500,
       .avg_open = 2000,
       .avg_close = 1990.5,
       .pnl_pct = 0.475,
       .net_pnl = -0.5,
       .fee = 0.00004,
       .fills = 2,
       .open_ms = kOpen,
       .close_ms = kOpen + 60'000,
       .conn = 2,
       .is_long = false},
      {.symbol = "XRPUSDT", .qty = 10, .open_ms = kOpen, .close_ms = kOpen, .conn = 99},
  };
};

TEST(TradesCsv, WritesTheLanguagesHeaderAndItsNumbers) {
  const Fixture f;
  {
    LanguageScope russian(false);
    EXPECT_EQ(trades_csv_text(f.rows, f.connections, kTz),
              "\xEF\xBB\xBF"
              "Подключение;Тикер;Направление;Объём;Объём в $;Цена откр.;Цена закр.;Процент;Чистая прибыль;Комиссия;"
              "Время открытия;Время закрытия\n"
              "\"Main;acct\";\"'=BTC\"\"USDT\";Long;1,5;150,46;100,25;101;-1,23;2,5000;0,1235;15.11.23 01:13;"
              "15.11.23 02:13\n"
              "\"'@ops\nline\";ETHUSDT;Short;0,25;500,00;2000;1990,5;0,47;-0,5000;0;15.11.23 01:13;15.11.23 01:14\n"
              "—;XRPUSDT;Long;10;0,00;0;0;0,00;0,0000;0;15.11.23 01:13;15.11.23 01:13\n");
  }
  LanguageScope english(true);
  EXPECT_EQ(trades_csv_text(std::span(f.rows).first(2), f.connections, kTz),
            "\xEF\xBB\xBF"
            "Connection;Ticker;Side;Volume;Volume in $;Entry price;Exit price;Percent;Net profit;Fees;Open time;"
            "Close time\n"
            "\"Main;acct\";\"'=BTC\"\"USDT\";Long;1.5;150.46;100.25;101;-1.23;2.5000;0.1235;15.11.23 01:13;"
            "15.11.23 02:13\n"
            "\"'@ops\nline\";ETHUSDT;Short;0.25;500.00;2000;1990.5;0.47;-0.5000;0;15.11.23 01:13;15.11.23 01:14\n");
}

TEST(TradesExport, WritesIntoDownloadsOfTheHomeFolder) {
  LanguageScope russian(false);
  const Fixture f;
  test_support::TempDir home;
  ASSERT_FALSE(home.path().empty());
  fs::create_directories(home.path() / "Downloads");
  EXPECT_EQ(trades_export_file_name(kOpen, kTz), "vantrel-trades-15.11.23-01-13.csv");

  struct Case {
    const char* name;
    std::optional<std::string> home, profile;
  };
  const Case cases[] = {
      {"HOME", home.path().string(), std::nullopt},
      {"USERPROFILE without HOME", std::nullopt, home.path().string()},
      {"HOME first", home.path().string(), "/nonexistent-profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvScope h("HOME", c.home), p("USERPROFILE", c.profile);
    Result<fs::path> saved = export_trades_csv(f.rows, f.connections, kTz, kOpen);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), home.path() / "Downloads" / "vantrel-trades-15.11.23-01-13.csv");
    EXPECT_EQ(slurp(saved.value()), trades_csv_text(f.rows, f.connections, kTz));
    fs::remove(saved.value());
  }
}

TEST(TradesExport, FailuresAreLoggedErrors) {
  LanguageScope russian(false);
  const Fixture f;
  test_support::TempDir home;  // no Downloads inside
  {
    EnvScope h("HOME", std::nullopt), p("USERPROFILE", std::nullopt);
    Result<fs::path> saved = export_trades_csv(f.rows, f.connections, kTz, kOpen);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "нет домашней папки");
    AppLog log;
    export_trades_logged(f.rows, f.connections, kTz, log);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], EndsWith("экспорт ERROR: нет домашней папки"));
  }
  EnvScope h("HOME", home.path().string()), p("USERPROFILE", std::nullopt);
  Result<fs::path> saved = export_trades_csv(f.rows, f.connections, kTz, kOpen);
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), HasSubstr("vantrel-trades-"));
  EXPECT_FALSE(fs::exists(home.path() / "Downloads"));

  fs::create_directories(home.path() / "Downloads");
  AppLog log;
  export_trades_logged(f.rows, f.connections, kTz, log);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("сделки сохранены: " + (home.path() / "Downloads").string()));
  {
    LanguageScope english(true);
    EnvScope none("HOME", std::nullopt);
    Result<fs::path> refused = export_trades_csv(f.rows, f.connections, kTz, kOpen);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no home folder");
  }
}

}  // namespace
