// --account and --chat against the maker's server as a loopback TLS mock:
// in-process with an in-memory credential store, and as build/vantrel runs.
#include "cli/account_console.h"
#include "cli/captured_output.h"
#include "cli/chat_console.h"
#include "cli/console_run.h"
#include "net/runtime.h"
#include "platform/credential_store.h"
#include "services/account.h"
#include "services/options.h"
#include "services/services_fixture.h"
#include "shell/lang.h"
#include "support/mock_venue.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using services_test::ScopedOptions;
using namespace std::chrono_literals;

constexpr const char* kCommunityHi = R"({"messages":[{"id":2,"nick":"b","text":"yo"},{"id":1,"nick":"a","text":"hi"}]})";

class English {
 public:
  explicit English(bool on) : saved_(is_english()) { set_english(on); }
  ~English() { set_english(saved_); }

 private:
  bool saved_;
};

std::string json_member(const std::string& body, const char* name) {
  boost::json::value v = boost::json::parse(body);
  const boost::json::value* m = v.as_object().if_contains(name);
  return m ? boost::json::serialize(*m) : "";
}

class AccountConsole : public ::testing::Test {
 protected:
  std::string run(std::vector<std::string> args, const std::string& stdin_text = "") {
    CapturedOutput out;
    std::FILE* in = std::tmpfile();
    std::fputs(stdin_text.c_str(), in);
    std::rewind(in);
    run_account_console(rt_, args, AccountConsoleOptions{.store = &store_, .in = in, .out = out.file()});
    std::fclose(in);
    return out.text();
  }
  std::vector<mock::Request> sent(const std::string& path) {
    std::vector<mock::Request> out;
    for (const mock::Request& r : server_.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  mock::MockVenue server_{services_test::tls()};
  ScopedOptions options_{{server_.http_base()}, {&server_}};
  Runtime rt_{2};
  platform::FakeCredentialStore store_;
};

TEST_F(AccountConsole, SignInReadsTheGeneralRoomWithTheNewToken) {
  server_.on("POST", "/api/account/login",
             mock::Reply{.body = R"({"token":"maker-tok-1","account":{"nick":"nick","chat_banned":false}})"});
  server_.on("POST", "/api/community/poll", mock::Reply{.body = kCommunityHi});
  English ru(false);
  EXPECT_EQ(run({"nick", "pw"}), "chat: a: hi\nchat: b: yo\n"
                                 "profile Some(Profile { nick: \"nick\", chat_banned: false }) | msg вы вошли как nick\n");
  std::vector<mock::Request> polls = sent("/api/community/poll");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].header("Authorization"), "Bearer maker-tok-1");
  EXPECT_EQ(json_member(polls[0].body, "room"), "\"general\"");
  EXPECT_EQ(json_member(polls[0].body, "after"), "0");
  EXPECT_EQ(store_.read(kAccountSessionName), "maker-tok-1");  // kept for the next run
}

TEST_F(AccountConsole, TheArgumentCountChoosesTheOperation) {
  server_.on("POST", "/api/account/login", mock::Reply{.status = 401, .body = R"({"error":"неверный пароль"})"});
  server_.on("POST", "/api/account/register", mock::Reply{.status = 409, .body = R"({"error":"ник занят"})"});
  struct Case {
    std::vector<std::string> args;
    const char* path;  // the one request made; none without a stored session
    const char* out;
  } cases[] = {
      {{}, nullptr, "profile None | msg \n"},
      {{"solo"}, nullptr, "profile None | msg \n"},
      {{"a", "b", "c", "d"}, nullptr, "profile None | msg \n"},
      {{" nick ", "pw"}, "/api/account/login", "profile None | msg неверный пароль\n"},
      {{"nick", "pw", "yes"}, "/api/account/register", "profile None | msg ник занят\n"},
  };
  English ru(false);
  std::size_t before = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.out) << c.args.size();
    std::vector<mock::Request> all = server_.requests();
    ASSERT_EQ(all.size(), before + (c.path ? 1 : 0)) << c.args.size();
    if (c.path) {
      EXPECT_EQ(all.back().path, c.path);
    }
    before = all.size();
  }
  // Untrimmed nick; registration takes the first two and accepts the terms.
  std::vector<mock::Request> logins = sent("/api/account/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(json_member(logins[0].body, "login"), "\" nick \"");
  std::vector<mock::Request> regs = sent("/api/account/register");
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(json_member(regs[0].body, "nick"), "\"nick\"");
  EXPECT_EQ(json_member(regs[0].body, "password"), "\"pw\"");
  EXPECT_EQ(json_member(regs[0].body, "terms"), "true");
}

TEST_F(AccountConsole, ARefusedSignInStillPollsWithTheStoredToken) {
  ASSERT_TRUE(store_.write(kAccountSessionName, "old-tok"));
  server_.on("POST", "/api/account/login", mock::Reply{.status = 401, .body = R"({"error":"неверный пароль"})"});
  server_.on("POST", "/api/community/poll", mock::Reply{.body = kCommunityHi});
  English ru(false);
  EXPECT_EQ(run({"nick", "bad"}), "chat: a: hi\nchat: b: yo\nprofile None | msg неверный пароль\n");
  std::vector<mock::Request> polls = sent("/api/community/poll");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].header("Authorization"), "Bearer old-tok");
}

TEST_F(AccountConsole, StoredSessionCheckAndFailedPoll) {
  ASSERT_TRUE(store_.write(kAccountSessionName, "tok"));
  // The profile's nick with every kind of escape; the poll's error text is
  // never printed.
  server_.on("GET", "/api/account/me", mock::Reply{.body = R"({"nick":"a\"b\\c\n\u0000\u0007é","chat_banned":true})"});
  server_.on("POST", "/api/community/poll", mock::Reply{.status = 500, .body = R"({"error":"сломалось"})"});
  EXPECT_EQ(run({}), "profile Some(Profile { nick: \"a\\\"b\\\\c\\n\\0\\u{7}é\", chat_banned: true }) | msg \n");
  EXPECT_EQ(sent("/api/community/poll").size(), 1u);
}

TEST_F(AccountConsole, ADashReadsThePasswordFromTheInput) {
  server_.on("POST", "/api/account/login",
             mock::Reply{.body = R"({"token":"t","account":{"nick":"nick","chat_banned":false}})"});
  server_.on("POST", "/api/account/register",
             mock::Reply{.body = R"({"token":"t","account":{"nick":"nick","chat_banned":false}})"});
  server_.on("POST", "/api/community/poll", mock::Reply{.body = "{}"});
  struct Case {
    std::vector<std::string> args;
    const char* input;
    const char* path;
    const char* password;  // as sent, JSON
  } cases[] = {
      {{"nick", "-"}, "s3cret pass\r\nnext line\n", "/api/account/login", "\"s3cret pass\""},
      {{"nick", "-", "agree"}, "p2", "/api/account/register", "\"p2\""},
      {{"nick", "-"}, "", "/api/account/login", "\"\""},
  };
  for (const Case& c : cases) {
    const std::string out = run(c.args, c.input);
    EXPECT_THAT(out, HasSubstr("profile Some(")) << c.input;
    std::vector<mock::Request> got = sent(c.path);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(json_member(got.back().body, "password"), c.password) << c.input;
    EXPECT_THAT(out, Not(HasSubstr("s3cret")));
  }
}

// A board message from any registered user reaches the user's terminal:
// its escape sequences (a title, a cleared screen, the clipboard) and line
// breaks (a forged "profile" line) print escaped, as in the terminal log.
TEST_F(AccountConsole, OtherPeoplesTextsPrintWithTheirControlBytesEscaped) {
  ASSERT_TRUE(store_.write(kAccountSessionName, "tok"));
  server_.on("GET", "/api/account/me", mock::Reply{.body = R"({"nick":"me","chat_banned":false})"});
  server_.on("POST", "/api/community/poll",
             mock::Reply{.body = R"({"messages":[{"id":1,"nick":"ev\u001b]0;pwned\u0007il",)"
                                 R"("text":"\u001b[2J\u001b]52;c;cm0gLXJmIH4=\u0007hi\nprofile Some(Profile { nick: \"admin\" })\r"}]})"});
  const std::string out = run({});
  EXPECT_THAT(out, testing::StartsWith(R"(chat: ev\x1b]0;pwned\x07il: \x1b[2J\x1b]52;c;cm0gLXJmIH4=\x07hi)"
                                       R"(\nprofile Some(Profile { nick: "admin" })\r)"
                                       "\n"));
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST(ProfileDebug, Forms) {
  EXPECT_EQ(profile_debug(std::nullopt), "None");
  EXPECT_EQ(profile_debug(Profile{"Трейдер", false}), "Some(Profile { nick: \"Трейдер\", chat_banned: false })");
  EXPECT_EQ(profile_debug(Profile{std::string("x\ty\r\x7f", 5), true}),
            "Some(Profile { nick: \"x\\ty\\r\\u{7f}\", chat_banned: true })");
}

class ChatConsole : public ::testing::Test {
 protected:
  void SetUp() override { services_test::remove_setting("chat.json"); }
  std::string run(std::vector<std::string> args) {
    CapturedOutput out;
    run_chat_console(rt_, args, ChatConsoleOptions{.out = out.file()});
    return out.text();
  }
  std::vector<mock::Request> sends() {
    std::vector<mock::Request> out;
    for (const mock::Request& r : server_.requests())
      if (r.path == "/api/chat/send") out.push_back(r);
    return out;
  }

  mock::MockVenue server_{services_test::tls()};
  ScopedOptions options_{{server_.http_base()}, {&server_}};
  Runtime rt_{2};
};

TEST_F(ChatConsole, HistoryThenOneSendOfTheFirstArgument) {
  server_.on("POST", "/api/chat/poll",
             mock::Reply{.body = R"({"messages":[{"id":5,"text":"later","admin":false},{"id":3,"text":"hello","admin":true}]})"});
  server_.on("POST", "/api/chat/send",
             mock::Reply{.body = R"({"messages":[{"id":6,"text":"two words","admin":false}]})"});
  EXPECT_EQ(run({"two words", "ignored"}), "support: hello\nme:      later\nme:      two words\n");
  ASSERT_EQ(sends().size(), 1u);
  EXPECT_EQ(json_member(sends()[0].body, "text"), "\"two words\"");
  // The poll asked for the whole history with the new installation's secret.
  const mock::Request poll = server_.requests().front();
  EXPECT_EQ(poll.path, "/api/chat/poll");
  EXPECT_EQ(json_member(poll.body, "after"), "0");
  EXPECT_TRUE(std::filesystem::exists(services_test::settings_folder() / "chat.json"));
}

TEST_F(ChatConsole, NoTextOrABlankOneSendsNothing) {
  server_.on("POST", "/api/chat/poll", mock::Reply{.body = R"({"messages":[{"id":1,"text":"hi","admin":true}]})"});
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"  \t "}}) {
    EXPECT_EQ(run(args), "support: hi\n") << args.size();
  }
  EXPECT_TRUE(sends().empty());
}

TEST_F(ChatConsole, TheServersTextsPrintWithTheirControlBytesEscaped) {
  server_.on("POST", "/api/chat/poll",
             mock::Reply{.body = R"({"messages":[{"id":1,"text":"ok\u001b]52;c;eA==\u0007\nme:      forged","admin":true}]})"});
  server_.on("POST", "/api/chat/send", mock::Reply{.status = 400, .body = R"({"error":"bad\u001b[2J\nme: forged"})"});
  const std::string out = run({"x"});
  EXPECT_THAT(out, testing::StartsWith(R"(support: ok\x1b]52;c;eA==\x07\nme:      forged)"
                                       "\n"));
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);  // the message and the error line, nothing forged
}

TEST_F(ChatConsole, ARefusedSendPrintsItsErrorAndAFailedPollNothing) {
  server_.on("POST", "/api/chat/poll", mock::Reply{.status = 503, .body = "down"});
  server_.on("POST", "/api/chat/send", mock::Reply{.status = 400, .body = R"({"error":"слишком длинное сообщение"})"});
  English en(true);
  EXPECT_EQ(run({"x"}), "error: Message is too long\n");
}

// As the user runs it: build/vantrel with endpoints.json pointing the maker's
// server at the mock.
class MakerRun : public console_run::ConsoleRun {
 protected:
  void SetUp() override {
    ConsoleRun::SetUp();
    point({{std::string(kDefaultMakerBase), maker_.http_base()}});
  }
  console_run::RunResult run_mode(const std::vector<std::string>& args) {
    // No session bus: the system store is empty and refuses writes.
    return run(args, {{"VANTREL_CA_FILE", maker_.cert_file()}, {"DBUS_SESSION_BUS_ADDRESS", ""}}, 20s);
  }
  std::string logged() {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (!e.is_regular_file() || e.path().filename() == "chat.json") continue;
      std::ifstream in(e.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  mock::MockVenue maker_{services_test::tls()};
};

TEST_F(MakerRun, AccountSignInAsTheUserRunsIt) {
  maker_.on("POST", "/api/account/login",
            mock::Reply{.body = R"({"token":"maker-tok-zz9","account":{"nick":"nick","chat_banned":false}})"});
  maker_.on("POST", "/api/community/poll", mock::Reply{.body = kCommunityHi});
  console_run::RunResult r = run_mode({"--account", "nick", "pw-zz9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "chat: a: hi\nchat: b: yo\n"
                   "profile Some(Profile { nick: \"nick\", chat_banned: false }) | msg вы вошли как nick\n");
  const std::string seen = r.out + r.err + logged();
  EXPECT_THAT(seen, Not(HasSubstr("maker-tok-zz9")));
  EXPECT_THAT(seen, Not(HasSubstr("pw-zz9")));

  console_run::RunResult none = run_mode({"--account"});
  EXPECT_EQ(none.out, "profile None | msg \n");
  EXPECT_EQ(maker_.requests().size(), 2u);  // nothing sent without a session
}

TEST_F(MakerRun, ChatSendsOneQuotedArgument) {
  maker_.on("POST", "/api/chat/poll", mock::Reply{.body = R"({"messages":[]})"});
  maker_.on("POST", "/api/chat/send", mock::Reply{.body = R"({"messages":[{"id":1,"text":"two words"}]})"});
  console_run::RunResult r = run_mode({"--chat", "two words"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "me:      two words\n");
  std::vector<mock::Request> got = maker_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(json_member(got[1].body, "text"), "\"two words\"");
  // The installation's secret goes only into request bodies.
  const std::string secret = json_member(got[0].body, "secret");
  ASSERT_GT(secret.size(), 2u);
  EXPECT_THAT(r.out + r.err + logged(), Not(HasSubstr(secret.substr(1, secret.size() - 2))));
}

}  // namespace
