#include "feed/recording_setup.h"
#include "shell/endpoints.h"

#include "shell/file_write.h"
#include "shell/lang.h"
#include "support/temp_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / ("recsetup_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string slurp(const fs::path& p) {
  Result<std::string> r = read_file(p);
  return r.ok() ? *r : "<" + r.error() + ">";
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Runs a command line; its standard output and exit status.
std::pair<std::string, int> run(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {"popen failed", -1};
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = pclose(p);
  return {out, WIFEXITED(rc) ? WEXITSTATUS(rc) : -1};
}

bool have(const char* tool) { return run(std::string("command -v ") + tool).second == 0; }

TEST(Bookmarklet, KeepsUnreservedBytesAndEncodesTheRestUpperCase) {
  struct Case {
    const char* script;
    const char* url;
  };
  const Case kCases[] = {
      {"aZ09-._~", "javascript:aZ09-._~"},
      {"alert('x y');", "javascript:alert%28%27x%20y%27%29%3B"},
      {"a/b%c\n", "javascript:a%2Fb%25c%0A"},
      {"ё", "javascript:%D1%91"},
      {"\xab", "javascript:%AB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(bookmarklet_url(c.script), c.url);
  }
}

TEST(BingxSetupFiles, PageCarriesTheWholeScriptAndFilesAreReplaced) {
  fs::path settings = fresh_dir("files");
  fs::create_directories(settings / "recordings");
  std::ofstream(settings / "recordings" / "review_recording.py") << "an older, longer script that must go away";

  Result<fs::path> page = write_bingx_setup_files(settings);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(*page, settings / "recordings" / "bingx-web-setup.html");
  std::string html = slurp(*page);
  EXPECT_THAT(html, HasSubstr("<title>Vantrel — запись ордеров BingX</title>"));
  EXPECT_THAT(html, Not(HasSubstr(std::string(kBookmarkletPlaceholder))));
  EXPECT_EQ(slurp(settings / "recordings" / "review_recording.py"), review_recording_script());

  // One link, whose target decodes back to the capture script byte for byte.
  const std::string href = "href=\"javascript:";
  std::size_t at = html.find(href);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(html.find(href, at + 1), std::string::npos);
  std::size_t end = html.find('"', at + href.size());
  std::string target = html.substr(at + 6, end - at - 6);
  EXPECT_EQ(target, bookmarklet_url(bingx_capture_script()));
  EXPECT_EQ(percent_decode(target.substr(11)), bingx_capture_script());
  EXPECT_THAT(html.substr(end), StartsWith("\">Запись ордеров BingX</a>"));

  // A settings "folder" that is a file cannot hold recordings.
  std::ofstream(settings / "plain") << "x";
  Result<fs::path> bad = write_bingx_setup_files(settings / "plain");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), StartsWith("recordings: "));
}

TEST(BingxSetupFiles, CaptureScriptParsesAndRefusesOtherSites) {
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  fs::path dir = fresh_dir("js");
  fs::path js = dir / "capture.js";
  ASSERT_TRUE(write_file_whole(js, bingx_capture_script()).ok());
  auto [out, rc] = run("node --check " + js.string());
  EXPECT_EQ(rc, 0) << out;

  // The domain test: an exact domain or a sub-domain, over HTTPS only.
  struct Case {
    const char* protocol;
    const char* host;
    bool runs;
  };
  const Case kCases[] = {
      {"https:", "bingx.com", true},
      {"https:", "swap.bingx.com", true},
      {"http:", "bingx.com", false},
      {"https:", "evilbingx.com", false},
      {"https:", "bingx.com.evil.io", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.host);
    // A stand-in browser: the script either alerts or goes on to build its
    // panel (which this stand-in cannot do: it throws at "document").
    std::string harness = std::string("global.location={protocol:'") + c.protocol + "',hostname:'" + c.host +
                          "'};global.window={};let alerted=null;global.alert=(t)=>{alerted=t};"
                          "try{require('" + js.string() + "')}catch(e){}"
                          "console.log(alerted===null?'RUNS':'ALERT '+alerted);";
    fs::path h = dir / "harness.js";
    ASSERT_TRUE(write_file_whole(h, harness).ok());
    auto [text, code] = run("node " + h.string());
    EXPECT_EQ(text, c.runs ? "RUNS\n" : "ALERT Открой фьючерсы на сайте BingX и запусти закладку там.\n");
  }
}

TEST(BingxSetupFiles, ReviewScriptFlagsUnclosedAndLossyRecordings) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  fs::path settings = fresh_dir("review");
  ASSERT_TRUE(write_bingx_setup_files(settings).ok());
  fs::path script = settings / "recordings" / "review_recording.py";

  const std::string header =
      R"({"book_levels_per_side":50,"event":"start","received_ms":1000,"sample_interval_ms":100,"schema":"vantrel.recording.v1"})";
  const std::string session =
      R"({"data":{"asks":[[101.0,1.0]],"bids":[[100.0,1.0]],"connected":true,"connection":0,"symbol":"BTC-USDT","venue":"bingx_swap"},"elapsed_us":1,"event":"book","received_ms":1100})"
      "\n"
      R"({"data":{"connection":0,"price":"100.5","quantity":"0.01","reduce_only":false,"request":1,"side":"BUY","symbol":"BTC-USDT"},"elapsed_us":2,"event":"limit_request","received_ms":1200})"
      "\n"
      R"({"data":{"accepted":true,"connection":0,"latency_ms":30,"order_id":"77","request":1,"symbol":"BTC-USDT"},"elapsed_us":3,"event":"limit_response","received_ms":1230})"
      "\n"
      R"({"data":{"asks":[[100.4,1.0]],"bids":[[100.0,1.0]],"connected":true,"connection":0,"symbol":"BTC-USDT","venue":"bingx_swap"},"elapsed_us":4,"event":"book","received_ms":1300})"
      "\n"
      R"({"data":{"connection":0,"exchange_ms":1390,"order":{"i":77,"l":"0.01","s":"BTC-USDT","x":"TRADE"}},"elapsed_us":5,"event":"bingx_order","received_ms":1400})"
      "\n";
  struct Case {
    const char* name;
    std::string text;
    int rc;
    std::vector<std::string> says;
  };
  const Case kCases[] = {
      {"closed in order", header + "\n" + session + R"({"dropped_events":0,"event":"stop","received_ms":2000})" "\n", 0,
       {"request 1 BTC-USDT BUY 0.01 @ 100.5: order 77, request to fill 200 ms, touch to fill 100 ms"}},
      {"no stop line", header + "\n" + session, 1, {"no stop line", "request to fill 200 ms"}},
      {"events dropped", header + "\n" + session + R"({"dropped_events":3,"event":"stop","received_ms":2000})" "\n", 1,
       {"3 events were dropped"}},
      {"not a recording", R"({"schema":"other"})" "\n", 2, {"not a Vantrel recording"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::path rec = settings / "r.jsonl";
    ASSERT_TRUE(write_file_whole(rec, c.text).ok());
    auto [out, rc] = run("python3 " + script.string() + " " + rec.string());
    EXPECT_EQ(rc, c.rc) << out;
    for (const std::string& s : c.says) EXPECT_THAT(out, HasSubstr(s));
  }
}

TEST(RecordingMenu, ItemsFollowTheRecordingState) {
  fs::path settings = fresh_dir("menu");
  RecordingState state;
  auto labels = [&] {
    std::vector<std::string> out;
    for (const RecordingMenuItem& i : recording_menu_items(state)) {
      out.push_back((i.separator_before ? "---" : "") + std::string(i.label));
    }
    return out;
  };
  const std::vector<std::string> bingx = {"---Настроить запись ордеров BingX", "Открыть фьючерсы BingX в браузере",
                                          "Экспорт истории BingX"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), bingx.begin(), bingx.end());
    return head;
  };
  EXPECT_EQ(labels(), with({"Начать запись"}));

  RecordingOutcome started = run_recording_command(RecordingCommand::start, state, settings, "");
  EXPECT_TRUE(started.reset_sampling);
  EXPECT_FALSE(started.status);
  EXPECT_EQ(labels(), with({"Остановить запись", "Копировать путь к записи"}));

  RecordingOutcome stopped = run_recording_command(RecordingCommand::stop, state, settings, "");
  ASSERT_TRUE(state.path);
  EXPECT_EQ(stopped.status, "Запись сохранена: " + state.path->string());
  EXPECT_EQ(labels(), with({"Начать запись", "Копировать путь к записи"}));
  EXPECT_EQ(run_recording_command(RecordingCommand::copy_path, state, settings, "").clipboard, state.path->string());

  set_english(true);
  EXPECT_EQ(recording_menu_label(), "Recording");
  EXPECT_EQ(recording_menu_items(state).front().label, "Start recording");
  RecordingOutcome failed = run_recording_command(RecordingCommand::start, state, *state.path / "no", "");
  set_english(false);
  EXPECT_FALSE(failed.reset_sampling);
  ASSERT_TRUE(failed.status);
  EXPECT_THAT(*failed.status, StartsWith("Recording error: recordings: "));
}

TEST(RecordingMenu, AWriterThatDiedIsShownAndEnded) {
  fs::path settings = fresh_dir("menu_died");
  RecordingState state;
  EXPECT_FALSE(check_recording_writer(state));  // nothing runs
  ASSERT_TRUE(run_recording_command(RecordingCommand::start, state, settings, "").reset_sampling);
  EXPECT_FALSE(check_recording_writer(state));  // running and healthy

  RecorderHandle rec = current_recorder(*state.current);
  fs::remove_all(settings / "recordings");
  record_event(*rec, "book", json::object{{"venue", "a"}});
  std::optional<std::string> shown;
  for (int i = 0; i < 400 && !shown; ++i) {
    shown = check_recording_writer(state);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(shown) << "the dead writer was never reported";
  EXPECT_THAT(*shown, StartsWith("Ошибка записи: "));
  EXPECT_THAT(*shown, HasSubstr("dropped_events: "));
  EXPECT_FALSE(current_recorder(*state.current));
  EXPECT_EQ(recording_menu_items(state).front().label, "Начать запись");
  EXPECT_FALSE(check_recording_writer(state));  // said once
}

TEST(RecordingMenu, LinksItOpens) {
  fs::path settings = fresh_dir("links");
  RecordingState state;
  RecordingOutcome setup = run_recording_command(RecordingCommand::setup_bingx, state, settings, "");
  ASSERT_TRUE(setup.open_url) << setup.status.value_or("");
  EXPECT_THAT(*setup.open_url, StartsWith("file:///"));
  EXPECT_THAT(*setup.open_url, EndsWith("/recordings/bingx-web-setup.html"));
  EXPECT_EQ(file_url("/tmp/Мои записи/a&b#.html"),
            "file:///tmp/%D0%9C%D0%BE%D0%B8%20%D0%B7%D0%B0%D0%BF%D0%B8%D1%81%D0%B8/a%26b%23.html");

  struct Case {
    const char* symbol;
    const char* url;
  };
  const Case kCases[] = {
      {"BTC-USDT", "https://bingx.com/en/perpetual/BTC-USDT"},
      {"1000PEPE_USDT", "https://bingx.com/en/perpetual/1000PEPE_USDT"},
      {"", "https://bingx.com/en/perpetual/"},
      {"BTC/USDT", "https://bingx.com/en/perpetual/"},
      {"BTC?x=1", "https://bingx.com/en/perpetual/"},
      {"БТЦ", "https://bingx.com/en/perpetual/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.symbol);
    // The host is a setting (the suites keep it on loopback); the path is ours.
    EXPECT_EQ(run_recording_command(RecordingCommand::open_bingx_futures, state, settings, c.symbol).open_url,
              resolve_url(c.url));
  }
  EXPECT_EQ(run_recording_command(RecordingCommand::export_bingx_history, state, settings, "").open_url,
            resolve_url("https://bingx.com/transaction-history/?type=swap"));

  // The setup error comes as the status text.
  std::ofstream(settings / "plain") << "x";
  RecordingOutcome bad = run_recording_command(RecordingCommand::setup_bingx, state, settings / "plain", "");
  EXPECT_FALSE(bad.open_url);
  ASSERT_TRUE(bad.status);
  EXPECT_THAT(*bad.status, StartsWith("Ошибка подготовки записи BingX: recordings: "));
}

}  // namespace
