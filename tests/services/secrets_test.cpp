// The password, the session token (and so the Authorization header) and the
// support chat's secret go through every flow of the services, the failing
// ones too; afterwards none of them may be found in a log line, on the
// standard streams, in a status or error text, or in a file of the settings
// folder, except the chat secret in chat.json.
#include "platform/credential_store.h"
#include "services/account.h"
#include "services/community.h"
#include "services/maker_client.h"
#include "services/notices.h"
#include "services/support_chat.h"
#include "services/update_check.h"
#include "services_fixture.h"
#include "shell/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace services_test;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ServicesSecrets, NeverReachFilesLogsErrorsOrStreams) {
  const std::string password = "PW-secret-7f3a2c";
  const std::string token = "TOK-secret-91bd44";
  const std::string other_token = "TOK-legacy-0e5d7a";
  remove_setting("chat.json");
  remove_setting("account.session");

  mock::MockVenue server(tls());
  mock::MockVenue untrusted(tls());  // its certificate is not trusted: a TLS failure
  ScopedOptions o({closed_base(), untrusted.http_base(), server.http_base()}, {&server}, 2000ms);
  Runtime rt(2);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();

  // Start-up with a legacy token file and a store that refuses: the file stays
  // (it was the user's), and no file of ours is ever written with a token.
  std::ofstream(settings_folder() / "account.session") << other_token << "\n";
  platform::FakeCredentialStore store;
  store.refuse_writes(true);
  std::shared_ptr<AccountState> account = load_account_session(store);
  std::shared_ptr<SupportChatState> chat = load_chat_store();
  const std::string chat_secret = chat->secret;
  std::shared_ptr<CommunityState> community = community_rooms();
  std::vector<std::string> texts;  // every status and error the flows showed

  server.on("POST", "/api/account/login",
            std::vector<mock::Reply>{{.status = 401, .body = R"({"error":"неверный ник или пароль"})"},
                                     {.body = R"({"token":"TOK-secret-91bd44","account":{"nick":"ann"}})"}});
  server.on("POST", "/api/account/register", mock::Reply{.status = 400, .body = R"({"error":"такой ник уже занят"})"});
  server.on("GET", "/api/account/me",
            std::vector<mock::Reply>{{.body = R"({"nick":"ann"})"}, {.status = 401, .body = "{}"}});
  server.on("POST", "/api/account/logout", mock::Reply{.status = 500, .body = "<html>"});
  server.on("POST", "/api/community/poll",
            std::vector<mock::Reply>{{.status = 403, .body = R"({"error":"войди в аккаунт"})"}, {.body = R"({"messages":[]})"}});
  server.on("POST", "/api/community/send", mock::Reply{.status = 500, .body = ""});
  server.on("POST", "/api/chat/poll", std::vector<mock::Reply>{{.status = 500, .body = ""}, {.body = R"({"messages":[]})"}});
  server.on("POST", "/api/chat/send", mock::Reply{.status = 400, .body = R"({"error":"слишком длинное сообщение"})"});
  server.on("GET", "/api/version", mock::Reply{.status = 500, .body = "{}"});
  server.on("GET", "/api/notices", mock::Reply{.body = R"({"notices":[]})"});

  auto note_account = [&] { texts.push_back(account->status); };
  block_on(rt, account_me(account));  // the legacy token, confirmed
  block_on(rt, account_login(account, "ann", password));
  note_account();
  block_on(rt, account_register(account, password, "ann"));
  note_account();
  store.refuse_writes(false);
  block_on(rt, account_login(account, "ann", password));
  note_account();
  EXPECT_EQ(store.read(kAccountSessionName), token);
  {
    std::lock_guard lock(community->mu);
    community->input = "hello";
  }
  block_on(rt, community_poll(token, community));
  texts.push_back(community->error);
  block_on(rt, community_send(token, community));
  texts.push_back(community->error);
  block_on(rt, support_chat_poll(chat));
  block_on(rt, support_chat_poll(chat));
  {
    std::lock_guard lock(chat->mu);
    chat->input = "help";
  }
  block_on(rt, support_chat_send(chat));
  texts.push_back(chat->error);
  auto update = std::make_shared<UpdateState>();
  block_on(rt, fetch_update_info(update));
  texts.push_back(update->status);
  block_on(rt, fetch_notices_once(load_seen_notices()));
  block_on(rt, account_me(account));  // 401: the session ends
  note_account();
  block_on(rt, account_logout(account));
  note_account();
  AccountReply failed = block_on(rt, account_error("GET", "/api/account/me", std::nullopt, token));
  if (const MakerError* e = std::get_if<MakerError>(&failed)) texts.push_back(e->message);

  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(server.requests().size(), 13u);
  // The token and the password did reach the server, and only there.
  bool sent_password = false, sent_bearer = false;
  for (const mock::Request& r : server.requests()) {
    sent_password = sent_password || r.body.find(password) != std::string::npos;
    sent_bearer = sent_bearer || r.header("Authorization") == "Bearer " + token;
  }
  EXPECT_TRUE(sent_password);
  EXPECT_TRUE(sent_bearer);

  std::vector<std::pair<std::string, std::string>> places = {{"stdout", out}, {"stderr", err}};
  for (const std::string& t : texts) places.emplace_back("status or error text", t);
  for (const std::string& line : app_log().lines()) places.emplace_back("log line", line);
  std::size_t files = 0;
  for (const fs::directory_entry& f : fs::recursive_directory_iterator(settings_folder())) {
    if (!f.is_regular_file()) continue;
    ++files;
    const std::string text = slurp(f.path());
    if (f.path().filename() == "chat.json") {
      EXPECT_NE(text.find(chat_secret), std::string::npos);  // its one home
      EXPECT_EQ(fs_perms(f.path()), 0600u);
      places.emplace_back("chat.json without its secret", text.substr(0, text.find(chat_secret)));
    } else {
      places.emplace_back(f.path().string(), text);
    }
  }
  EXPECT_GE(files, 2u);  // chat.json, notices.json
  for (const auto& [where, text] : places) {
    for (const std::string& secret : {password, token, other_token, chat_secret}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
    }
  }
  EXPECT_FALSE(fs::exists(settings_folder() / "account.session"));  // sign-out removed it
  remove_setting("chat.json");
  remove_setting("notices.json");
}

}  // namespace
