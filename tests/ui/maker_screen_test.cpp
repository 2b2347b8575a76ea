// The maker services on the screen, drawn headless: the update window that
// a required update opens and holds (only where it can be installed), the
// order gate, one installation for any number of clicks, the watcher of an
// installation that never ended, the menu bar's counts, the notice cards,
// the community panel and the support window.
#include "ui/maker_screen.h"

#include "platform/credential_store.h"
#include "services/account.h"
#include "services/community.h"
#include "services/notices.h"
#include "services/services_fixture.h"
#include "services/support_chat.h"
#include "services/update_install.h"
#include "shell/crash.h"
#include "shell/log.h"
#include "support/release_signing.h"
#include "ui/headless_gui.h"
#include "ui/maker_windows.h"
#include "ui/screen_fixture.h"
#include "ui/update_panel.h"
#include "ui/widget_driver.h"

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using release_test::elf;
using release_test::TestKey;
namespace fs = std::filesystem;

const char* kGate = "ордер не отправлен: вышло обязательное обновление — установи его (меню «Обновление»)";

class MakerScreen : public screentest::ScreenFixture, public ::testing::Test {
 protected:
  MakerScreen() {
    s.fonts = gui.fonts();
    s.maker.update = std::make_shared<UpdateState>();
    s.maker.notices = std::make_shared<NoticesState>();
    s.maker.support = std::make_shared<SupportChatState>();
    s.maker.community = community_rooms();
    s.maker.account = std::make_shared<AccountState>(store);
    gui.mouse(-100, -100);
  }
  ~MakerScreen() override {
    // The installation's task holds the state; let it end before the runtime.
    for (int i = 0; i < 500 && installing(); ++i) std::this_thread::sleep_for(10ms);
  }

  bool installing() {
    std::lock_guard lock(s.maker.update->mu);
    return s.maker.update->installing;
  }

  void frame() {
    ImGui::NewFrame();
    if (std::optional<fs::path> taken = run_maker_windows(s)) restarts.push_back(*taken);
    draw_screen(s);
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void click(const std::string& text) {
    std::vector<DrawnText> hits = gui.find(text);
    ASSERT_FALSE(hits.empty()) << "not drawn: " << text << "\n" << dump();
    gui.mouse(hits[0].x + 4, hits[0].y + hits[0].size / 2);
    frame();
    gui.button(0, true);
    frame();
    gui.button(0, false);
    frame();
  }
  std::string dump() const {
    std::string out;
    for (const DrawnText& t : gui.texts()) out += "[" + t.text + "] ";
    return out;
  }
  void offer(bool required, std::string url = "https://dl.invalid/vantrel-terminal") {
    std::lock_guard lock(s.maker.update->mu);
    s.maker.update->offer = UpdateInfo{"0.9.0", std::move(url), "быстрее", "ab", "cd", required};
  }
  void installed_as(const fs::path& exe) {
    options.edit([&](ServicesOptions& o) { o.exe_path = exe; });
  }
  // A column that may trade, so the order reaches the gates.
  void tradable_column() {
    add_connection(4, "bybit_linear");
    add_instrument("bybit_linear", "ETHUSDT", "0.01", "0.01", 0.01);
    LadderColumn& c = add_column(4, "bybit_linear", "ETHUSDT", "0.01");
    c.qty = "100";
    c.qty_usd = true;
  }

  HeadlessGui gui{1000, 700};
  platform::FakeCredentialStore store;
  services_test::ScopedOptions options{{}, {}};
  std::vector<fs::path> restarts;
};

TEST_F(MakerScreen, ARequiredInstallableUpdateOpensTheWindowAndHoldsItAndTheOrders) {
  installed_as("/opt/vantrel/vantrel-terminal");
  tradable_column();
  frame();
  EXPECT_FALSE(s.menu.open.update);
  offer(true);
  frame();
  EXPECT_TRUE(s.menu.open.update);
  frame();
  EXPECT_TRUE(gui.shows("Установить и перезапустить")) << dump();
  EXPECT_TRUE(gui.shows("Обновить до 0.9.0"));
  EXPECT_TRUE(gui.shows("быстрее"));
  // The close box clears the flag; the next frame puts it back.
  s.menu.open.update = false;
  frame();
  EXPECT_TRUE(s.menu.open.update);

  send_click_order(s, 0, "BUY_OPEN", 2500.25);
  EXPECT_THAT(log_text(), HasSubstr(kGate));
  EXPECT_TRUE(sink->placed.empty());
  // Cancels are never gated: nothing to refuse, nothing logged about it.
  const std::size_t lines = log_count();
  cancel_column_orders(s, OpenOrder{});
  EXPECT_EQ(log_count(), lines);
}

TEST_F(MakerScreen, UnderTheDevelopmentNameTheWindowClosesAndOrdersPass) {
  installed_as("/work/main/build/vantrel");
  tradable_column();
  offer(true);
  frame();
  EXPECT_TRUE(s.menu.open.update);  // shown once, to say why it cannot install
  s.menu.open.update = false;
  frames(3);
  EXPECT_FALSE(s.menu.open.update);
  send_click_order(s, 0, "BUY_OPEN", 2500.25);
  EXPECT_THAT(log_text(), Not(HasSubstr(kGate)));
  EXPECT_EQ(sink->placed.size(), 1u);
}

TEST_F(MakerScreen, UpdateStepsOfAFrame) {
  UpdateState& u = *s.maker.update;
  bool open = false;
  int windows = 0;
  UpdateFrameHooks hooks;
  hooks.window = [&](bool&) {
    ++windows;
    return UpdateRequests{};
  };
  // A failed installation reopens a closed window, once.
  u.failure_notice = true;
  EXPECT_FALSE(update_frame(u, open, hooks));
  EXPECT_TRUE(open);
  EXPECT_FALSE(u.failure_notice);
  EXPECT_EQ(windows, 1);
  // A required offer arriving while the window is open does not use up the
  // prompt.
  u.offer = UpdateInfo{"0.9.0", "https://x", "", "", "s", true};
  (void)update_frame(u, open, hooks);
  EXPECT_FALSE(u.required_prompted);
  open = false;
  installed_as("/x/vantrel-terminal");
  (void)update_frame(u, open, hooks);
  EXPECT_TRUE(u.required_prompted);
  EXPECT_TRUE(open);
  // The restart path is handed over exactly once.
  u.restart_path = "/x/vantrel-terminal";
  EXPECT_EQ(update_frame(u, open, hooks), fs::path("/x/vantrel-terminal"));
  EXPECT_FALSE(update_frame(u, open, hooks));
  // The requests reach their hooks.
  int installs = 0, checks = 0;
  hooks.window = [](bool&) { return UpdateRequests{true, true}; };
  hooks.install = [&] { ++installs; };
  hooks.check = [&] { ++checks; };
  (void)update_frame(u, open, hooks);
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(checks, 1);
}

TEST_F(MakerScreen, ASecondClickDuringADownloadSendsOneRequest) {
  test_support::TempDir dir("vantrel-ui-update");
  const fs::path program = dir.path() / "vantrel-terminal";
  std::ofstream(program, std::ios::binary) << elf("0.8.22");
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace);
  mock::MockVenue mirror{services_test::tls()};
  const TestKey key;
  options.edit([&](ServicesOptions& o) {
    o.exe_path = program;
    o.release_key = key.public_hex();
    o.ca_file = mirror.cert_file();
  });
  const std::string bytes = elf(std::string(4000, 'n'));
  mirror.on("GET", "/dl/vantrel-terminal",
            mock::Reply{.pieces = {{0, bytes.substr(0, 1000)}, {600, bytes.substr(1000)}}});
  {
    std::lock_guard lock(s.maker.update->mu);
    s.maker.update->offer = UpdateInfo{"0.9.0", mirror.http_base() + "/dl/vantrel-terminal", "",
                                       TestKey::sha256_hex(bytes), key.sign_release(bytes, "0.9.0"), false};
  }
  s.menu.open.update = true;
  frames(2);
  click("Установить и перезапустить");
  ASSERT_TRUE(mirror.wait_for_requests(1, 3s));
  EXPECT_TRUE(installing());
  click("Установить и перезапустить");  // disabled while it runs
  EXPECT_FALSE(start_update_install(s.maker.update, s.ex));  // the menu bar's entry: refused the same way
  for (int i = 0; i < 300 && restarts.empty(); ++i) {
    frame();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(restarts, std::vector<fs::path>{program});
  EXPECT_EQ(mirror.requests().size(), 1u);
  EXPECT_TRUE(gui.shows("версия 0.9.0 установлена — перезапуск")) << dump();
}

TEST_F(MakerScreen, TwoClicksBeforeTheTaskRunsStartOneInstallation) {
  boost::asio::io_context io;  // not running yet: the task has not taken a step
  auto state = std::make_shared<UpdateState>();
  int runs = 0;
  auto counting = [&runs](std::shared_ptr<UpdateState> st) -> net::awaitable<void> {
    ++runs;
    std::lock_guard lock(st->mu);
    st->installing = false;
    co_return;
  };
  EXPECT_TRUE(start_update_install(state, io.get_executor(), counting));
  EXPECT_FALSE(start_update_install(state, io.get_executor(), counting));
  io.run();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(state->failure_notice);  // a normal end reports nothing
}

TEST_F(MakerScreen, AnInstallationThatNeverEndedIsReported) {
  // An exception out of the task: one crash.log line, the status, the flags.
  test_support::TempDir dir("vantrel-ui-crash");
  install_crash_handler(dir.path());
  auto throwing = [](std::shared_ptr<UpdateState>) -> net::awaitable<void> {
    throw std::runtime_error("disk on fire");
    co_return;
  };
  ASSERT_TRUE(start_update_install(s.maker.update, s.ex, throwing));
  for (int i = 0; i < 200 && installing(); ++i) std::this_thread::sleep_for(10ms);
  {
    std::lock_guard lock(s.maker.update->mu);
    EXPECT_EQ(s.maker.update->status, "не установлено: внутренняя ошибка (подробности в crash.log)");
    EXPECT_TRUE(s.maker.update->failure_notice);
  }
  std::ifstream in(dir.path() / "crash.log");
  std::string line;
  std::getline(in, line);
  EXPECT_THAT(line, HasSubstr("Vantrel Terminal 0.8.22"));
  EXPECT_THAT(line, HasSubstr("update installation failed: disk on fire"));
  frame();
  EXPECT_TRUE(s.menu.open.update);  // the failure opens the window

  // A task destroyed before its end: the runtime went away mid-download.
  auto quiet = std::make_shared<UpdateState>();
  {
    boost::asio::io_context io;
    auto waiting = [](std::shared_ptr<UpdateState>) -> net::awaitable<void> {
      net::steady_timer t(co_await net::this_coro::executor, std::chrono::hours(1));
      co_await t.async_wait(net::use_awaitable);
    };
    ASSERT_TRUE(start_update_install(quiet, io.get_executor(), waiting));
    io.run_for(50ms);
    EXPECT_TRUE(quiet->installing);
  }
  EXPECT_EQ(quiet->status, "не установлено: прервано");
  EXPECT_FALSE(quiet->installing);
  EXPECT_TRUE(quiet->failure_notice);
}

TEST_F(MakerScreen, TheMenuBarCountsWhatArrived) {
  offer(false);
  // The support chat: the first poll's replies are old news; a reply of the
  // team after it, with the window closed, is one unread.
  const auto chat = [](const char* rows) { return boost::json::parse(std::string(R"({"messages":)") + rows + "}"); };
  {
    std::lock_guard lock(s.maker.support->mu);
    parse_chat_messages(*s.maker.support, chat(R"([{"id":1,"text":"hi","admin":true}])"));
    parse_chat_messages(*s.maker.support, chat(R"([{"id":2,"text":"answer","admin":true},{"id":3,"text":"me"}])"));
  }
  // Notices: two above the seen id.
  {
    std::lock_guard lock(s.maker.notices->mu);
    s.maker.notices->seen_id = 10;
    (void)apply_notices_reply(*s.maker.notices, boost::json::parse(R"({"notices":[
        {"id":12,"title":"Вторая","body":"b2","created":1},{"id":11,"title":"Первая","body":"b1","created":1},
        {"id":9,"title":"Старая","body":"b0","created":1}]})"),
                              wall, mono);
  }
  frames(2);  // an area that fits its contents shows from its second frame
  EXPECT_TRUE(gui.shows("Обновить до 0.9.0")) << dump();
  EXPECT_TRUE(gui.shows("Поддержка (1)"));
  EXPECT_TRUE(gui.shows("Уведомления (2)"));
  EXPECT_TRUE(gui.shows("Вторая"));  // the cards
  EXPECT_TRUE(gui.shows("Первая"));
  EXPECT_FALSE(gui.shows("Старая"));

  // A card's feed button: the feed opens, the count goes, the card too.
  click("Лента уведомлений");
  EXPECT_TRUE(s.menu.open.notices);
  frame();
  EXPECT_TRUE(gui.shows("Уведомления")) << dump();
  EXPECT_FALSE(gui.shows("Уведомления (2)"));
  EXPECT_TRUE(gui.shows("Старая"));  // the feed lists every notice

  // Opening the support window reads the chat.
  s.menu.open.support = true;
  frame();
  frame();
  EXPECT_TRUE(gui.shows("answer")) << dump();
  EXPECT_FALSE(gui.shows("Поддержка (1)"));
  std::lock_guard lock(s.maker.support->mu);
  EXPECT_TRUE(s.maker.support->window_open);
  EXPECT_EQ(s.maker.support->unread, 0u);
}

TEST_F(MakerScreen, TheCommunityPanelAsksSignedOutUsersToSignIn) {
  s.menu.open.chat = true;
  frame();
  EXPECT_TRUE(s.maker.community->active);
  EXPECT_TRUE(gui.shows("Чат трейдеров")) << dump();
  click("Войти или зарегистрироваться");
  EXPECT_TRUE(s.menu.open.settings);
  EXPECT_EQ(s.settings_tab, kSettingsTabAccount);

  {
    std::lock_guard lock(s.maker.account->mu);
    s.maker.account->token = "t";
  }
  {
    std::lock_guard lock(s.maker.community->mu);
    parse_community_poll(*s.maker.community, boost::json::parse(R"({"messages":[
        {"id":1,"nick":"ann","text":"привет","at":0},{"id":2,"nick":"team","title":"команда","text":"hi","at":0}]})"));
  }
  frame();
  EXPECT_TRUE(gui.shows("Общий")) << dump();
  EXPECT_TRUE(gui.shows("Сделки и идеи"));
  EXPECT_TRUE(gui.shows("привет"));
  EXPECT_TRUE(gui.shows("команда"));
  s.menu.open.chat = false;
  frame();
  EXPECT_FALSE(s.maker.community->active);
  EXPECT_FALSE(gui.shows("Чат трейдеров"));
}

TEST(AccountActionButton, EnabledByModeAgreementAndBusy) {
  HeadlessGui gui(600, 300);
  struct Case {
    AccountMode mode;
    bool agreed, busy;
    const char* label;
    int action;  // 0: the click does nothing
  };
  const Case cases[] = {
      {AccountMode::sign_in, false, false, "Войти", 1},
      {AccountMode::sign_in, false, true, "Войти", 0},
      {AccountMode::register_account, false, false, "Зарегистрироваться", 0},
      {AccountMode::register_account, true, false, "Зарегистрироваться", 2},
      {AccountMode::register_account, true, true, "Зарегистрироваться", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + std::string(c.busy ? " busy" : "") + (c.agreed ? " agreed" : ""));
    AccountAction got;
    ImVec2 size;
    auto draw = [&] {
      AccountAction a = account_action_button(c.mode, c.agreed, c.busy, &gui.fonts());
      size = ImGui::GetItemRectSize();
      if (a.clicked) got = a;
    };
    gui.mouse(-100, -100);
    gui.frame(draw);
    std::vector<DrawnText> hits = gui.find(c.label);
    ASSERT_FALSE(hits.empty());
    gui.mouse(hits[0].x + 2, hits[0].y + 4);
    gui.frame(draw);
    gui.button(0, true);
    gui.frame(draw);
    gui.button(0, false);
    gui.frame(draw);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.clicked, c.action != 0);
    if (!c.busy) {
      EXPECT_GE(size.x, 170.f);
      EXPECT_GE(size.y, 28.f);
    }
  }
}

}  // namespace

namespace {

TEST(SupportChatView, EnterSendsShiftEnterBreaksTheLineAndDrawingReads) {
  HeadlessGui gui(600, 700);
  SupportChatState chat;
  chat.unread = 3;
  const Theme theme = default_theme();
  int sends = 0;
  WidgetDriver d(gui, [&] {
    if (support_chat_view(chat, 300, 3, theme, &gui.fonts())) ++sends;
  });
  EXPECT_EQ(chat.unread, 0u);
  EXPECT_TRUE(d.shows("Напишите вопрос — команда Vantrel ответит здесь же. Сообщения сохраняются.")) << d.dump();
  d.click("Сообщение… (Enter — отправить, Shift+Enter — новая строка)");
  d.type("hello");
  gui.io().KeyShift = true;
  d.enter();
  gui.io().KeyShift = false;
  EXPECT_EQ(sends, 0);
  d.type("world");
  d.enter();
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(chat.input, "hello\nworld");
  d.frame(2);
  EXPECT_EQ(chat.input, "hello\nworld");  // the field let go of its copy: nothing written back
  // The button sends too, but not while a send runs.
  d.click("Отправить");
  EXPECT_EQ(sends, 2);
  chat.sending = true;
  d.click("Отправить");
  EXPECT_EQ(sends, 2);
}

}  // namespace
