/*
 * Checks how a sign-in is kept, confirmed and ended, against a fake credential store and a local
 * mock server. The token can sit in three places, the AccountState, the store's entry and the
 * older account.session file, and the tests set these up and compare them after the calls.
 * AccountFlow adds the server and a runtime for the account coroutines. block_on carries a
 * coroutine to its end, while co_spawn with a future lets a test act while a request is still
 * waiting.
 */
#include "services/account.h"

#include "platform/credential_store.h"
#include "services/maker_client.h"
#include "services_fixture.h"
#include "shell/lang.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace services_test;
namespace fs = std::filesystem;

// Binary mode keeps line breaks exactly as given on every platform. The temporary stream closes at
// the end of the statement, so the file is complete on return.
void write_legacy(const std::string& text) {
  std::ofstream(settings_folder() / "account.session", std::ios::binary) << text;
}
bool legacy_exists() { return fs::exists(settings_folder() / "account.session"); }

TEST(AccountSession, StartUpMovesTheLegacyFileIntoTheStore) {
  struct Case {
    const char* name;
    const char* file;    // nullptr: no file
    const char* stored;  // the store's entry before; nullptr: none
    bool refuse_writes;
    const char* token;  // the state's token after
    const char* store_after;
    bool file_after;
  };
  // A token from the file is trimmed, and a file of blanks counts as no token: the store's entry
  // then stands and the file is left in place. The file goes when the store takes the token and
  // stays when the write is refused, since it is then the only lasting copy.
  const Case cases[] = {
      {"a token with a line break moves", "tok\n", nullptr, false, "tok", "tok", false},
      {"the file wins over an older entry", " new \r\n", "old", false, "new", "new", false},
      {"a blank file leaves the store's token", " \n\t", "stored", false, "stored", "stored", true},
      {"an empty file leaves the store's token", "", "stored", false, "stored", "stored", true},
      {"no file: the store's token", nullptr, "stored", false, "stored", "stored", false},
      {"nothing anywhere: signed out", nullptr, nullptr, false, "", nullptr, false},
      // Without a Secret Service the store refuses: the session lasts this
      // run, and the file stays for a later one that has a store.
      {"a refusing store keeps the file", "tok\n", nullptr, true, "tok", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases leave the file behind, so each starts by removing it.
    remove_setting("account.session");
    if (c.file) write_legacy(c.file);
    platform::FakeCredentialStore store;
    if (c.stored) {
      ASSERT_TRUE(store.write(kAccountSessionName, c.stored));
    }
    store.refuse_writes(c.refuse_writes);
    std::shared_ptr<AccountState> state = load_account_session(store);
    EXPECT_EQ(state->token, c.token);
    EXPECT_EQ(state->status, "");
    EXPECT_FALSE(state->profile);
    EXPECT_FALSE(state->busy);
    std::optional<std::string> entry = store.read(kAccountSessionName);
    EXPECT_EQ(entry.has_value(), c.store_after != nullptr);
    if (c.store_after && entry) {
      EXPECT_EQ(*entry, c.store_after);
    }
    EXPECT_EQ(legacy_exists(), c.file_after);
  }
  // The last case keeps its file; left there, it could be picked up by later tests that use the
  // settings folder.
  remove_setting("account.session");
}

TEST(AccountSession, ClearRemovesStoreEntryAndLegacyFile) {
  write_legacy("tok");
  platform::FakeCredentialStore store;
  save_account_session(store, "abc");
  EXPECT_EQ(store.read(kAccountSessionName), "abc");
  clear_account_session(store);
  EXPECT_FALSE(store.read(kAccountSessionName));
  EXPECT_FALSE(legacy_exists());
  clear_account_session(store);  // nothing there: no complaint
  EXPECT_EQ(account_session_path(), settings_folder() / "account.session");
}

TEST(AccountProfile, FieldsOfAnyTypeReadAsDefaults) {
  EXPECT_EQ(parse_profile(json::parse(R"({"nick":"ann","chat_banned":true,"x":1})")), (Profile{"ann", true}));
  // A value of the wrong type is not converted: the number 5 gives an empty nick, and the text
  // "true" gives false.
  EXPECT_EQ(parse_profile(json::parse(R"({"nick":5,"chat_banned":"true"})")), (Profile{"", false}));
  EXPECT_EQ(parse_profile(json::parse("[1,2]")), Profile{});
  EXPECT_EQ(parse_profile(json::value(nullptr)), Profile{});
}

// The account's server, one TLS mock.
class AccountFlow : public ::testing::Test {
 protected:
  // Declared first because options_ takes its base address and a pointer to it.
  mock::MockVenue server_{tls()};
  ScopedOptions options_{{server_.http_base()}, {&server_}};
  Runtime rt_{2};
  platform::FakeCredentialStore store_;
  std::shared_ptr<AccountState> state_ = std::make_shared<AccountState>(store_);

  // Puts the token in the store and in the state without any request. The lock covers the state,
  // so a coroutine on the runtime that takes it sees token and profile change together.
  void signed_in_as(const std::string& token) {
    ASSERT_TRUE(store_.write(kAccountSessionName, token));
    std::lock_guard lock(state_->mu);
    state_->token = token;
    state_->profile = Profile{"ann", false};
  }
};

TEST_F(AccountFlow, SignInTakesTokenProfileAndGreeting) {
  server_.on("POST", "/api/account/login",
             mock::Reply{.body = R"({"token":"tok-1","account":{"nick":"ann","chat_banned":true}})"});
  for (bool english : {false, true}) {
    SCOPED_TRACE(english);
    set_english(english);
    block_on(rt_, account_login(state_, "ann", "pw"));
    // The language is set back before the checks, so the English status must have been stored as
    // finished text during the sign-in and not translated when read.
    set_english(false);
    EXPECT_EQ(state_->token, "tok-1");
    EXPECT_EQ(state_->profile, (Profile{"ann", true}));
    EXPECT_EQ(state_->status, english ? "signed in as ann" : "вы вошли как ann");
    EXPECT_FALSE(state_->busy);
    EXPECT_EQ(store_.read(kAccountSessionName), "tok-1");
  }
}

TEST_F(AccountFlow, FailedOrHollowSignInLeavesTheSessionAlone) {
  struct Case {
    const char* name;
    mock::Reply reply;
    bool english;
    const char* status;
  };
  // The server's own error text is shown in the language in use, while a 2xx without a usable
  // token gives the general error word.
  const Case cases[] = {
      {"refused by the server", {.status = 401, .body = R"({"error":"неверный ник или пароль"})"}, false, "неверный ник или пароль"},
      {"refused, English", {.status = 400, .body = R"({"error":"такой ник уже занят"})"}, true, "This nickname is already taken"},
      // A 2xx that names no session is no sign-in.
      {"200 without a token", {.body = R"({"account":{"nick":"ann"}})"}, false, "ошибка"},
      {"200 with an empty token", {.body = R"({"token":"","account":{"nick":"ann"}})"}, false, "ошибка"},
      {"200 with a number for a token", {.body = R"({"token":12})"}, true, "error"},
      {"200 with a body that is not JSON", {.body = "<html>", .content_type = "text/html"}, false, "ошибка"},
  };
  signed_in_as("old");
  // Counted after signed_in_as, which writes to the store itself.
  const int changes = store_.changes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("POST", "/api/account/register", c.reply);
    set_english(c.english);
    // The password comes before the nick here; the body checked at the end shows which went where.
    block_on(rt_, account_register(state_, "password1", "ann"));
    set_english(false);
    EXPECT_EQ(state_->status, c.status);
    EXPECT_EQ(state_->token, "old");
    EXPECT_EQ(state_->profile, (Profile{"ann", false}));
    EXPECT_FALSE(state_->busy);
  }
  EXPECT_EQ(store_.changes(), changes);  // nothing stored, nothing removed
  EXPECT_EQ(server_.requests().back().body, R"({"client":"terminal","nick":"ann","password":"password1","terms":true})");
}

TEST_F(AccountFlow, MeKeepsOrEndsTheSession) {
  struct Case {
    const char* name;
    mock::Reply reply;
    bool signed_out;
  };
  // The status code decides, not the text: the 403 asks for a sign-in and still leaves the
  // session, while the 401 clears the state, the store's entry and the older file.
  const Case cases[] = {
      {"a 500 changes nothing", {.status = 500, .body = "{}"}, false},
      {"a 403 changes nothing", {.status = 403, .body = R"({"error":"войди в аккаунт"})"}, false},
      {"a 401 ends the session", {.status = 401, .body = R"({"error":"unauthorized"})"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signed_in_as("tok");
    write_legacy("tok");
    { std::lock_guard lock(state_->mu); state_->status = "before"; }
    server_.on("GET", "/api/account/me", c.reply);
    block_on(rt_, account_me(state_));
    if (c.signed_out) {
      EXPECT_EQ(state_->token, "");
      EXPECT_FALSE(state_->profile);
      EXPECT_FALSE(store_.read(kAccountSessionName));
      EXPECT_FALSE(legacy_exists());
      EXPECT_EQ(state_->status, "сессия закончилась — войди снова");
    } else {
      EXPECT_EQ(state_->token, "tok");
      EXPECT_EQ(state_->profile, (Profile{"ann", false}));
      EXPECT_EQ(store_.read(kAccountSessionName), "tok");
      EXPECT_EQ(state_->status, "before");
    }
  }
  remove_setting("account.session");

  // A confirmed session: the profile of the whole reply; status untouched.
  signed_in_as("tok");
  { std::lock_guard lock(state_->mu); state_->profile.reset(); }
  // Here the profile is the whole body, where a login reply nests it under "account".
  server_.on("GET", "/api/account/me", mock::Reply{.body = R"({"nick":"ann2","chat_banned":true})"});
  block_on(rt_, account_me(state_));
  EXPECT_EQ(state_->profile, (Profile{"ann2", true}));
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer tok");

  // No token: no request at all.
  const std::size_t sent = server_.requests().size();
  { std::lock_guard lock(state_->mu); state_->token.clear(); }
  // Only the state's token was cleared and the store still holds "tok", so it is the state that
  // decides whether a request goes out.
  block_on(rt_, account_me(state_));
  EXPECT_EQ(server_.requests().size(), sent);
}

TEST_F(AccountFlow, MeAnsweredForAnOldTokenLeavesANewSignInAlone) {
  signed_in_as("old");
  server_.on("GET", "/api/account/me", mock::Reply{.status = 401, .body = "{}", .delay_ms = 300});
  server_.on("POST", "/api/account/login", mock::Reply{.body = R"({"token":"new","account":{"nick":"bob"}})"});
  std::future<void> me = net::co_spawn(rt_.executor(), account_me(state_), net::use_future);
  // The request must be out with the old token before the login starts, or there would be no race
  // to test. The login sets "new" during the 300 ms delay; the 401 then concerns "old", which is
  // no longer the current token, and must not end the session.
  ASSERT_TRUE(server_.wait_for_requests(1, 2s));
  block_on(rt_, account_login(state_, "bob", "pw"));
  me.get();
  EXPECT_EQ(state_->token, "new");
  EXPECT_EQ(state_->profile, (Profile{"bob", false}));
  EXPECT_EQ(store_.read(kAccountSessionName), "new");
}

TEST_F(AccountFlow, SignOutClearsLocallyWhateverTheServer) {
  // Signed in with the server gone: the local session goes all the same.
  signed_in_as("tok");
  set_services_options([] {
    ServicesOptions o = *services_options();
    o.bases = {closed_base()};
    return o;
  }());
  block_on(rt_, account_logout(state_));
  EXPECT_EQ(state_->token, "");
  EXPECT_FALSE(state_->profile);
  EXPECT_FALSE(store_.read(kAccountSessionName));
  EXPECT_EQ(state_->status, "вы вышли из аккаунта");

  // Signed out already: no request, the same clearing.
  set_services_options([this] {
    ServicesOptions o = *services_options();
    // Back on the live mock, which would count a request if one were sent. The earlier sign-out
    // went to the closed address, so the count is still 0.
    o.bases = {server_.http_base()};
    return o;
  }());
  write_legacy("tok");
  block_on(rt_, account_logout(state_));
  EXPECT_EQ(server_.requests().size(), 0u);
  EXPECT_FALSE(legacy_exists());
  EXPECT_EQ(state_->status, "вы вышли из аккаунта");
}

TEST_F(AccountFlow, SessionLoopAsksAtOnceThenAfterEachPeriodUntilStopped) {
  signed_in_as("tok");
  server_.on("GET", "/api/account/me", mock::Reply{.body = R"({"nick":"ann"})"});
  auto stop = std::make_shared<LoopStop>();
  // The loop runs until it is stopped, so block_on would not return here.
  std::future<void> loop = net::co_spawn(rt_.executor(), account_session_loop(state_, stop), net::use_future);
  ASSERT_TRUE(server_.wait_for_requests(1, 2s));
  ASSERT_TRUE(server_.wait_for_requests(3, 3s));  // a period of 100 ms after each end
  stop->stop();
  ASSERT_EQ(loop.wait_for(2s), std::future_status::ready);
  // Taken after the loop has ended, so no request of its own is still to come. The 300 ms that
  // follow span three periods, in which a loop still running would ask again.
  const std::size_t after_stop = server_.requests().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server_.requests().size(), after_stop);
}

}  // namespace
