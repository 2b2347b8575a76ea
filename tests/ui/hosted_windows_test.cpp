// The hosted windows of the frame update drawn headless: their frames, the
// results mask read once, the results window's actions and the menu
// entries that wait for these windows.
#include "ui/hosted_windows.h"

#include "shell/file_write.h"
#include "ui/headless_gui.h"
#include "ui/menu_bar.h"
#include "ui/screen_fixture.h"
#include "ui/widget_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using screentest::kFridayNoonUtc;
using screentest::kHourMs;

// A screen with its own settings folder, drawn by hosted_windows_step.
class HostedWindows : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test's name, so tests run side by side in
  // separate processes do not share files. It is emptied first because a process id can come round
  // again after a run that ended before its cleanup. The settings folder, fonts and theme have to
  // be set before drive(), which already draws a frame.
  HostedWindows() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("vantrel_hosted_" + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    f.s.settings_dir = dir;
    f.s.fonts = gui.fonts();
    f.s.theme = default_theme();
  }
  // A failed removal lands in `ec` and is ignored: a filesystem error thrown out of a destructor
  // would end the whole test program.
  ~HostedWindows() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // One frame is already drawn on return, so a flag set before drive() is visible at once, while
  // one set later needs another d->frame(). The callback holds `this`, so the driver must not
  // outlive the fixture; the tests keep it as a local.
  std::unique_ptr<WidgetDriver> drive() {
    auto d = std::make_unique<WidgetDriver>(gui, [this] { hosted_windows_step(f.s); });
    d->frame();
    return d;
  }

  // A Borvex connection with a loaded snapshot: the results window shows its
  // grid without a trading client.
  void borvex_with_results(std::uint32_t id) {
    Connection c;
    c.id = id;
    c.exchange = "borvex";
    c.name = "web";
    f.s.connections.push_back(c);
    BorvexSnapshot snap;
    // The first two numbers give the 12.34 that the mask test looks for in the grid: 12.84 - 0.5.
    snap.income = {12.84, 0.5, 7};
    snap.balance = {100, 80, 20};
    snap.loaded = true;
    // The snapshot is stored under the connection's own id, which is what ties it to the row
    // pushed above. A second call with the same id would replace the snapshot but add another
    // connection.
    f.s.account_jobs.finrez_results->edit(
        [&](std::map<std::uint32_t, FinrezValue>& m) { m.insert_or_assign(id, snap); });
  }

  // A failed read becomes a plain string, so a test can assert that a file was not written with
  // the same comparison it uses for contents.
  std::string file_text(const char* name) const {
    Result<std::string> text = read_file(dir / name);
    return text ? *text : "<missing>";
  }

  HeadlessGui gui{1400, 900};
  screentest::ScreenFixture f;
  std::filesystem::path dir;
};

// The flags are held as pointers into the screen state, so one loop can open and close each window
// in turn. ImGui takes a window's identity from the "###" part alone, which is why the lookup
// works without the title.
TEST_F(HostedWindows, EachOpenFlagFramesItsWindowWithTitleAndSize) {
  struct Case {
    const char* id;
    const char* title;
    float w, h;
    bool* flag;
  };
  const Case cases[] = {
      {"###results_window", "Финрез", 760, 420, &f.s.menu.open.results},
      {"###trades_window", "Ваши сделки", 1120, 520, &f.s.menu.open.trades},
      {"###logs_window", "Логи", 520, 360, &f.s.hosted.logs_open},
  };
  auto d = drive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // ImGui keeps a window's record after the window stops being drawn, so finding one does not
    // mean it is open. `Active` tells whether the last frame drew it.
    ImGuiWindow* before = ImGui::FindWindowByName(c.id);
    EXPECT_TRUE(before == nullptr || !before->Active);
    EXPECT_FALSE(d->shows(c.title));

    *c.flag = true;
    d->frame();
    ImGuiWindow* w = ImGui::FindWindowByName(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Active);
    EXPECT_EQ(w->Size.x, c.w);
    EXPECT_EQ(w->Size.y, c.h);
    EXPECT_TRUE(d->shows(c.title)) << d->dump();

    *c.flag = false;
    // The record behind `w` lives as long as the ImGui context, so the pointer can still be read
    // after the closing frame.
    d->frame();
    EXPECT_FALSE(w->Active);
  }
}

TEST_F(HostedWindows, LogsWindowShowsTheTerminalLog) {
  log_line(f.log, "first line");
  log_line(f.log, "orders ERROR: refused");
  f.s.hosted.logs_open = true;
  // The lines are logged before the first frame and looked up as parts of drawn strings, so other
  // text on the same line does not matter.
  auto d = drive();
  EXPECT_TRUE(d->shows_containing("first line")) << d->dump();
  EXPECT_TRUE(d->shows_containing("orders ERROR: refused"));
}

TEST_F(HostedWindows, ResultsMaskIsReadOnceBeforeTheFirstDrawing) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    std::vector<std::string> mask;
    std::size_t lines;  // logged
  };
  // Unknown column names and "*" are dropped without a log line, while entries of a wrong type are
  // reported. The third case has two of them, 5 and null, and still expects one line for the file.
  const Case cases[] = {
      {"no file", nullptr, {}, 0},
      {"money columns kept, others dropped", R"(["Доступно","Объём","*","Финрез"])", {"Доступно", "Финрез"}, 0},
      {"an entry that is no text dropped alone", R"(["Доступно",5,null])", {"Доступно"}, 1},
      {"damaged", R"(["Доступно",)", {}, 1},
      {"of another shape", R"({"hidden":["Доступно"]})", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one screen. A fresh state clears the loaded flag, without which the second
    // case would keep the first one's mask and read nothing.
    f.s.hosted = HostedWindowsState{};
    std::filesystem::remove(dir / "finrez_mask.json");
    if (c.text) {
      ASSERT_TRUE(write_file_whole(dir / "finrez_mask.json", c.text).ok());
    }
    // The log grows over all cases, so each one counts its lines from here.
    const std::size_t logged = f.log_count();

    auto d = drive();  // the window is closed: nothing read yet
    EXPECT_FALSE(f.s.hosted.finrez_mask_loaded);
    f.s.menu.open.results = true;
    d->frame();
    EXPECT_EQ(f.s.hosted.finrez_mask, c.mask);
    EXPECT_EQ(f.log_count() - logged, c.lines) << f.log_text();
    if (c.lines > 0) {
      EXPECT_NE(f.log_text().find("finrez_mask.json"), std::string::npos);
    }

    // Read once: a later file is not looked at, and a damaged one stays.
    ASSERT_TRUE(write_file_whole(dir / "finrez_mask.json", c.text ? c.text : "[\"Средства\"]").ok());
    // A second read would show up here: in the first case the new file would put a column into the
    // empty mask, and in the damaged cases another line would be logged.
    d->frame(2);
    EXPECT_EQ(f.s.hosted.finrez_mask, c.mask);
    EXPECT_EQ(f.log_count() - logged, c.lines);
    // The next case starts with the window closed, as its first check needs.
    f.s.menu.open.results = false;
  }
}

TEST_F(HostedWindows, DamagedMaskStaysUntilAToggleWritesIt) {
  ASSERT_TRUE(write_file_whole(dir / "finrez_mask.json", "[oops").ok());
  borvex_with_results(4);
  f.s.menu.open.results = true;
  auto d = drive();
  // Drawing alone must not replace a damaged file; its text is still there after the mask was
  // read.
  EXPECT_EQ(file_text("finrez_mask.json"), "[oops");
  EXPECT_TRUE(d->shows("12.34")) << d->dump();

  // The first "***" is the result column's toggle.
  d->click("***");
  // The damaged file gave an empty mask, so the toggle leaves exactly one entry, and the file is
  // written whole from that.
  EXPECT_EQ(f.s.hosted.finrez_mask, (std::vector<std::string>{"Финрез"}));
  EXPECT_EQ(file_text("finrez_mask.json"), R"(["Финрез"])");
  d->frame();
  EXPECT_FALSE(d->shows("12.34"));
  EXPECT_TRUE(d->shows("****"));
}

TEST_F(HostedWindows, AMaskThatCannotBeWrittenIsOneLineAndKeptInMemory) {
  // The settings "folder" is a file: nothing can be written under it.
  ASSERT_TRUE(write_file_whole(dir / "not_a_folder", "x").ok());
  // A path below a regular file cannot be created even by a privileged user, so the failure does
  // not depend on file permissions.
  f.s.settings_dir = dir / "not_a_folder";
  borvex_with_results(4);
  f.s.menu.open.results = true;
  auto d = drive();
  // Counted after the first drawing, so that anything logged while reading the mask is left out
  // and the one line belongs to the failed write.
  const std::size_t logged = f.log_count();
  d->click("***");
  EXPECT_EQ(f.s.hosted.finrez_mask, (std::vector<std::string>{"Финрез"}));
  EXPECT_EQ(f.log_count() - logged, 1u) << f.log_text();
  EXPECT_NE(f.log_text().find("finrez_mask.json"), std::string::npos);
}

// An empty `results_started` is what asks for a fresh read. The test sets it again before each
// click, as otherwise the clearing done by the click before would satisfy the next check.
TEST_F(HostedWindows, ResetUndoAndHideSaveTheStateAndAskAFreshRead) {
  borvex_with_results(4);
  f.s.menu.open.results = true;
  const auto started = f.mono;
  f.s.account_jobs.results_started = started;
  auto d = drive();
  EXPECT_FALSE(d->shows("отмена")) << "nothing to go back to yet";
  EXPECT_EQ(file_text("finrez.json"), "<missing>");
  // Drawing the controls adds the connection's default entry, unsaved.
  ASSERT_TRUE(f.s.account_jobs.finrez.contains(4));

  // Noon UTC less 15 hours is 21:00 UTC on Thursday, which is midnight on Friday at UTC+3. This
  // default start of the day becomes the previous reset once the button is clicked.
  const std::int64_t midnight_msk = kFridayNoonUtc - 15 * kHourMs;  // 00:00 at UTC+3
  d->click("Сбросить финрез");
  EXPECT_EQ(f.s.account_jobs.finrez[4].reset_ms, kFridayNoonUtc);
  EXPECT_EQ(f.s.account_jobs.finrez[4].prev_reset_ms, midnight_msk);
  EXPECT_FALSE(f.s.account_jobs.results_started.has_value());
  // The whole map is compared with what the file loads back to, so a field lost in saving would be
  // noticed too.
  EXPECT_EQ(load_finrez_state(dir / "finrez.json"), f.s.account_jobs.finrez);

  f.s.account_jobs.results_started = started;
  d->frame();
  d->click("отмена");
  EXPECT_EQ(f.s.account_jobs.finrez[4].reset_ms, midnight_msk);
  // Undo goes back one step only: the earlier time returns to `reset_ms` and zero marks that
  // nothing is left to undo, which also takes the button away.
  EXPECT_EQ(f.s.account_jobs.finrez[4].prev_reset_ms, 0);
  EXPECT_FALSE(f.s.account_jobs.results_started.has_value());
  EXPECT_EQ(load_finrez_state(dir / "finrez.json"), f.s.account_jobs.finrez);
  d->frame();
  EXPECT_FALSE(d->shows("отмена"));

  f.s.account_jobs.results_started = started;
  // The label is the minus sign U+2212, not the keyboard's hyphen.
  d->click("−");
  EXPECT_EQ(f.s.account_jobs.finrez[4].hidden, (std::vector<std::string>{"USDT"}));
  EXPECT_FALSE(f.s.account_jobs.results_started.has_value());
  EXPECT_EQ(load_finrez_state(dir / "finrez.json"), f.s.account_jobs.finrez);
  d->frame();
  EXPECT_FALSE(d->shows("USDT"));
  EXPECT_TRUE(d->shows_containing("показать скрытые (1)"));
}

// Three states are told apart: no session object, a session whose valid flag is off, and a valid
// session whose snapshot has not arrived. Only the last one counts as loading.
TEST_F(HostedWindows, BorvexGridSaysWhetherASessionIsThere) {
  Connection c;
  c.id = 9;
  c.exchange = "borvex";
  c.name = "web";
  f.s.connections.push_back(c);  // and no snapshot in the results map yet
  f.s.menu.open.results = true;
  auto d = drive();
  EXPECT_TRUE(d->shows("нет сессии")) << d->dump();
  // A session that met an authentication failure is no session either.
  f.s.borvex_session = std::make_shared<BorvexSession>();
  d->frame();
  EXPECT_TRUE(d->shows("нет сессии"));
  f.s.borvex_session_valid->store(true);
  d->frame();
  EXPECT_TRUE(d->shows("загрузка…"));
}

TEST_F(HostedWindows, MenuEntriesWaitingForTheseWindows) {
  MenuBarIn bar;
  fill_hosted_menu(f.s, bar);
  EXPECT_TRUE(bar.has_settings);
  EXPECT_TRUE(bar.has_results);
  EXPECT_TRUE(bar.has_help);
  // The optional holds a zero, which differs from an empty one: the count is known and nothing
  // runs.
  EXPECT_EQ(bar.running_scripts, std::optional<std::size_t>(0));
  EXPECT_EQ(bar.trades_count, std::optional<std::size_t>(0));

  auto running = std::make_shared<ScriptRuntime>();
  auto stopped = std::make_shared<ScriptRuntime>();
  stopped->stop->store(true);
  // Both runtimes are listed but one has its stop flag set, so the count expected below is 1.
  f.s.scripts.running = {{1, running}, {2, stopped}};
  f.add_connection(3, "binance_usdm");
  ClosedTrade t;
  t.symbol = "BTCUSDT";
  t.conn = 3;
  t.close_ms = kFridayNoonUtc;
  // The same trade is stored twice and counts as two: the entry counts list elements and does not
  // merge equal ones.
  f.s.account_jobs.closed_trades_by_conn->edit([&](auto& m) {
    m.insert_or_assign(3, Result<std::vector<ClosedTrade>>(std::vector<ClosedTrade>{t, t}));
  });
  fill_hosted_menu(f.s, bar);
  EXPECT_EQ(bar.running_scripts, std::optional<std::size_t>(1));
  EXPECT_EQ(bar.trades_count, std::optional<std::size_t>(2));
}

}  // namespace
