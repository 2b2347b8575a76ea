/*
 * Drives the maker request layer and the three reply readers above it (account, community, support
 * chat) against local mock servers. A test that needs mocks starts them first, because
 * ScopedOptions takes their addresses as bases, then runs its calls one after another with
 * block_on. A call walks the base list until a server replies; that reply, whatever its status,
 * becomes either a JSON value or a message in the current language. The language switch is global,
 * so a test that changes it must put it back. The last two tests check JSON parsing and the
 * translation table without a server.
 */
#include "services/maker_client.h"

#include "platform/credential_store.h"
#include "services/account.h"
#include "services_fixture.h"
#include "shell/endpoints.h"
#include "shell/lang.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace services_test;

// Sets the global language for one scope. The destructor sets Russian instead of the earlier
// value, so an inner instance would switch an outer English scope off; keep one at a time.
struct ScopedEnglish {
  explicit ScopedEnglish(bool on) { set_english(on); }
  ~ScopedEnglish() { set_english(false); }
};

TEST(MakerBases, FreshCopyEachCallWithoutTrailingSlashes) {
  // Two, one and no trailing slashes: the result must have none, since paths such as /api/version
  // bring their own slash.
  ScopedOptions o({"https://a.invalid//", "https://b.invalid/", "https://c.invalid"}, {});
  std::vector<std::string> first = maker_base_url();
  EXPECT_EQ(first, (std::vector<std::string>{"https://a.invalid", "https://b.invalid", "https://c.invalid"}));
  // Emptying the returned list must not touch the stored one; the next call still has to give
  // three bases.
  first.clear();
  EXPECT_EQ(maker_base_url().size(), 3u);

  // The built-in base is one https host under the reserved .invalid domain
  // until a release names the real one: no stranger's host gets a password.
  ServicesOptions defaults = default_services_options();
  ASSERT_EQ(defaults.bases.size(), 1u);
  EXPECT_TRUE(defaults.bases[0].starts_with("https://"));
  EXPECT_TRUE(url_base(defaults.bases[0]).ends_with(".invalid")) << defaults.bases[0];
  EXPECT_EQ(url_base(defaults.bases[0]), defaults.bases[0]);  // scheme and host only
}

TEST(MakerRequest, RefusedBaseFallsThroughToTheNext) {
  mock::MockVenue a(tls());
  a.on("GET", "/api/version", mock::Reply{.body = R"({"latest":"0.8.22"})"});
  // The refusing base stands first, so a reply from the mock proves that the request moved on to
  // the second entry.
  ScopedOptions o({closed_base(), a.http_base()}, {&a});
  Runtime rt(2);
  std::optional<HttpResponse> reply = block_on(rt, maker_request("GET", "/api/version", std::nullopt, std::nullopt));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"latest":"0.8.22"})");
  EXPECT_EQ(a.requests().size(), 1u);
}

TEST(MakerRequest, AnyReplyEndsTheListA500Included) {
  mock::MockVenue a(tls()), b(tls());
  // A plain-text 500 is still an answer. It carries no JSON error text, so the message falls back
  // to the general one while the status stays 500.
  a.on("POST", "/api/account/login", mock::Reply{.status = 500, .body = "upstream down", .content_type = "text/plain"});
  b.on("POST", "/api/account/login", mock::Reply{.body = R"({"token":"b"})"});
  ScopedOptions o({a.http_base(), b.http_base()}, {&a, &b});
  Runtime rt(2);
  json::value body = json::object{{"login", "nick"}};
  AccountReply r = block_on(rt, account_error("POST", "/api/account/login", body, std::nullopt));
  ASSERT_TRUE(std::holds_alternative<MakerError>(r));
  EXPECT_EQ(std::get<MakerError>(r), (MakerError{500, "ошибка"}));
  EXPECT_EQ(a.requests().size(), 1u);
  // A wrong second attempt could arrive a moment after the call returned, so the check waits. It
  // counts accepted connections, which also catches one opened without a request.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(b.accepts(), 0u);
}

TEST(MakerRequest, HeadersAndBodiesAsTheServerReadsThem) {
  mock::MockVenue a(tls());
  a.on("POST", "/api/account/login", mock::Reply{.body = R"({"token":"tok","account":{"nick":"nick"}})"});
  a.on("GET", "/api/account/me", mock::Reply{.body = R"({"nick":"nick"})"});
  a.on("POST", "/api/account/logout", mock::Reply{.body = "{}"});
  a.on("POST", "/api/community/poll", mock::Reply{.body = "{}"});
  a.on("POST", "/api/chat/poll", mock::Reply{.body = "{}"});
  ScopedOptions o({a.http_base()}, {&a});
  Runtime rt(2);
  platform::FakeCredentialStore store;
  // One state runs through login, me and logout in that order: login stores "tok" from its reply,
  // and the two later calls send it as their Bearer header.
  auto state = std::make_shared<AccountState>(store);

  block_on(rt, account_login(state, "nick", "pw"));
  block_on(rt, account_me(state));
  // Keys written in ascending order whatever order the body was built in.
  json::object poll;
  poll["room"] = "general";
  poll["after"] = 0;
  (void)block_on(rt, community_error("/api/community/poll", poll, std::nullopt));
  (void)block_on(rt, support_chat_error("/api/chat/poll", json::object{{"secret", "s"}, {"after", 1}}));
  block_on(rt, account_logout(state));

  std::vector<mock::Request> seen = a.requests();
  // Five calls, five requests; the assertion also keeps the loop below from indexing past the five
  // rows of want.
  ASSERT_EQ(seen.size(), 5u);
  struct Want {
    // A null content_type or authorization means that the header must be absent, not merely empty.
    // The two requests without a body have no Content-Type.
    const char *method, *path, *body, *content_type, *authorization;
  };
  const Want want[] = {
      {"POST", "/api/account/login", R"({"client":"terminal","login":"nick","password":"pw"})", "application/json", nullptr},
      {"GET", "/api/account/me", "", nullptr, "Bearer tok"},
      {"POST", "/api/community/poll", R"({"after":0,"room":"general"})", "application/json", nullptr},
      {"POST", "/api/chat/poll", R"({"after":1,"secret":"s"})", "application/json", nullptr},
      {"POST", "/api/account/logout", "", nullptr, "Bearer tok"},
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    const mock::Request& r = seen[i];
    EXPECT_EQ(r.method, want[i].method);
    EXPECT_EQ(r.path, want[i].path);
    EXPECT_EQ(r.body, want[i].body);
    EXPECT_FALSE(r.has_header("User-Agent"));
    EXPECT_EQ(r.has_header("Content-Type"), want[i].content_type != nullptr);
    if (want[i].content_type) {
      EXPECT_EQ(r.header("Content-Type"), want[i].content_type);
    }
    EXPECT_EQ(r.has_header("Authorization"), want[i].authorization != nullptr);
    if (want[i].authorization) {
      EXPECT_EQ(r.header("Authorization"), want[i].authorization);
    }
    EXPECT_EQ(r.connection, i + 1);  // a fresh client, so a fresh connection, each time
  }
}

TEST(MakerRequest, OnlyHttpsIsDialled) {
  mock::MockVenue plain;  // no TLS
  plain.on("POST", "/api/account/login", mock::Reply{.body = R"({"token":"t"})"});
  mock::MockVenue a(tls());
  a.on("POST", "/api/account/login", mock::Reply{.body = R"({"token":"t"})"});
  Runtime rt(2);
  json::value body = json::object{{"password", "pw"}};
  struct Case {
    const char* name;
    std::vector<std::string> bases;
    std::vector<std::pair<std::string, std::string>> endpoints;
    bool reaches_tls;
  };
  // The rule holds for the address after endpoints.json has been applied, not just for the
  // configured base: the second case starts as https and is still refused. In the third, a
  // .invalid name cannot resolve, so the request can reach the mock through the mapping alone.
  const Case cases[] = {
      {"an http base", {plain.http_base()}, {}, false},
      {"an https base that endpoints.json sends to http", {"https://maker-x.invalid"}, {{"https://maker-x.invalid", plain.http_base()}}, false},
      {"the built-in base sent to the TLS mock by endpoints.json", {std::string(kDefaultMakerBase)}, {{std::string(kDefaultMakerBase), a.http_base()}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedOptions o(c.bases, {&a});
    if (!c.endpoints.empty()) loopback::point(c.endpoints);
    // The mock lives through all three cases and its request list grows, so the check compares
    // with the count before the call: one more for the third case, no change for the others.
    const std::size_t before = a.requests().size();
    AccountReply r = block_on(rt, account_error("POST", "/api/account/login", body, std::nullopt));
    EXPECT_EQ(std::holds_alternative<json::value>(r), c.reaches_tls);
    EXPECT_EQ(a.requests().size(), before + (c.reaches_tls ? 1 : 0));
  }
  std::this_thread::sleep_for(50ms);
  // Not even a connection may be made: the request body holds a password, which plain http would
  // send readable.
  EXPECT_EQ(plain.accepts(), 0u);
}

TEST(MakerReaders, ReplyGivesValueOrShownMessage) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool english;
    const char* value;  // the JSON text of the value on success; nullptr: a failure
    const char* message;
  };
  // The status decides between value and failure, so "error" inside a 200 stays part of the value.
  // On a failure in English, a text known to the table is translated and an unknown one such as
  // "slow down" passes unchanged; an error that is not a string gives the general text.
  const Case cases[] = {
      {"404 with an HTML page", 404, "<html><body>Not Found</body></html>", false, nullptr, "ошибка"},
      {"a known server text in Russian", 400, R"({"error":"такой ник уже занят"})", false, nullptr, "такой ник уже занят"},
      {"a known server text in English", 400, R"({"error":"такой ник уже занят"})", true, nullptr, "This nickname is already taken"},
      {"an unknown server text passes", 429, R"({"error":"slow down"})", true, nullptr, "slow down"},
      {"error is a number", 400, R"({"error":5})", false, nullptr, "ошибка"},
      {"error is an object", 403, R"({"error":{"text":"x"}})", false, nullptr, "ошибка"},
      {"no error text, English", 500, "", true, nullptr, "error"},
      {"200 with an empty body is null", 200, "", false, "null", nullptr},
      {"204 with a body that is not JSON is null", 204, "", false, "null", nullptr},
      {"an error member in a 2xx is no failure", 200, R"({"error":"x","ok":1})", false, R"({"error":"x","ok":1})", nullptr},
  };
  mock::MockVenue a(tls());
  ScopedOptions o({a.http_base()}, {&a});
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnglish lang(c.english);
    // The same reply serves all three services, which must agree on value and message. Registering
    // a route again for the next case takes the place of the former reply.
    a.on("GET", "/api/account/me", mock::Reply{.status = c.status, .body = c.body});
    a.on("POST", "/api/community/send", mock::Reply{.status = c.status, .body = c.body});
    a.on("POST", "/api/chat/send", mock::Reply{.status = c.status, .body = c.body});
    AccountReply account = block_on(rt, account_error("GET", "/api/account/me", std::nullopt, "tok"));
    Result<json::value> community = block_on(rt, community_error("/api/community/send", json::object{}, "tok"));
    Result<json::value> chat = block_on(rt, support_chat_error("/api/chat/send", json::object{}));
    if (c.value) {
      // The ASSERT forms leave the test before std::get or a dereference reads an alternative that
      // is not there.
      ASSERT_TRUE(std::holds_alternative<json::value>(account));
      EXPECT_EQ(json::serialize(std::get<json::value>(account)), c.value);
      ASSERT_TRUE(community.ok()) << community.error();
      EXPECT_EQ(json::serialize(*community), c.value);
      ASSERT_TRUE(chat.ok()) << chat.error();
      EXPECT_EQ(json::serialize(*chat), c.value);
    } else {
      ASSERT_TRUE(std::holds_alternative<MakerError>(account));
      // The account reader keeps the status beside the text; the other two are compared by message
      // alone.
      EXPECT_EQ(std::get<MakerError>(account), (MakerError{static_cast<std::uint16_t>(c.status), c.message}));
      ASSERT_FALSE(community.ok());
      EXPECT_EQ(community.error(), c.message);
      ASSERT_FALSE(chat.ok());
      EXPECT_EQ(chat.error(), c.message);
    }
  }
}

TEST(MakerReaders, NoAnswerHasEachServiceItsOwnText) {
  // A base that accepts and never answers, then one that refuses: the
  // time-out ends the first attempt, the refusal the second.
  mock::MockVenue silent(mock::Options{.silent = true});
  // 300ms is the time-out that ends the wait on the silent base; without it the closed base would
  // never be tried.
  ScopedOptions o({"https://127.0.0.1:" + std::to_string(silent.port()), closed_base()}, {}, 300ms);
  Runtime rt(2);
  for (bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Russian");
    ScopedEnglish lang(english);
    const auto start = std::chrono::steady_clock::now();
    AccountReply account = block_on(rt, account_error("GET", "/api/account/me", std::nullopt, "tok"));
    // The 3 s bound is ten times the 300 ms time-out: room for a slow machine, yet short enough to
    // catch a call that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_TRUE(std::holds_alternative<MakerError>(account));
    // Status 0 means that no server replied; a real reply has its HTTP status here, as in the 500
    // case above.
    EXPECT_EQ(std::get<MakerError>(account),
              (MakerError{0, english ? "Vantrel server unavailable" : "сервер Vantrel недоступен"}));
    Result<json::value> chat = block_on(rt, support_chat_error("/api/chat/poll", json::object{}));
    ASSERT_FALSE(chat.ok());
    EXPECT_EQ(chat.error(), english ? "support connection unavailable" : "нет связи с поддержкой");
    Result<json::value> community = block_on(rt, community_error("/api/community/poll", json::object{}, std::nullopt));
    ASSERT_FALSE(community.ok());
    EXPECT_EQ(community.error(), english ? "server connection unavailable" : "нет связи с сервером");
  }
  // Two languages times three calls make six connections: a call starts again at the first base
  // even though the one before it got no answer there.
  EXPECT_TRUE(silent.wait_for_accepts(6, 2s));
}

TEST(MakerReplies, BodyReadAsJsonOrNothing) {
  struct Case {
    const char* name;
    std::string body;
    const char* json;  // nullptr: not JSON
  };
  // The brackets balance, so the depth of 200 makes this body fail, not its syntax.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  // Legal JSON with blanks inside the array; the two brackets put it 2 bytes past the bound.
  std::string big = "[" + std::string(kMakerJsonMax, ' ') + "]";
  // A lone 0xff byte becomes U+FFFD, the bytes ef bf bd, and the rest of the object survives.
  // Broken syntax, on the other hand, loses the whole body.
  const Case cases[] = {
      {"an object", R"({"a":1})", R"({"a":1})"},
      {"invalid UTF-8 inside a string is replaced", "{\"a\":\"\xff\"}", "{\"a\":\"\xef\xbf\xbd\"}"},
      {"HTML", "<html></html>", nullptr},
      {"empty", "", nullptr},
      {"too deep", deep, nullptr},
      {"past the bound", big, nullptr},
      {"truncated", R"({"a":)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<json::value> v = read_maker_json(c.body);
    ASSERT_EQ(v.has_value(), c.json != nullptr);
    if (c.json) {
      EXPECT_EQ(json::serialize(*v), c.json);
    }
  }
}

TEST(MakerTexts, EveryServiceTextHasItsEnglishTwin) {
  // The texts the services put into states; the table is searched by bytes,
  // so an entry out of order is not found.
  const std::pair<const char*, const char*> texts[] = {
      {"сервер Vantrel недоступен", "Vantrel server unavailable"},
      {"нет связи с поддержкой", "support connection unavailable"},
      {"нет связи с сервером", "server connection unavailable"},
      {"ошибка", "error"},
      {"вы вышли из аккаунта", "signed out"},
      {"сессия закончилась — войди снова", "session expired — sign in again"},
      {"пароль — не короче 8 символов", "Password must be at least 8 characters"},
      {"ник: 3–20 символов, буквы, цифры, _ и -", "Nickname: 3–20 characters, letters, digits, _ and -"},
      {"этот ник занят командой проекта — выбери другой", "This nickname is reserved for the project team — choose another"},
      {"чтобы зарегистрироваться, прими пользовательское соглашение", "Accept the user agreement to register"},
      {"слишком много регистраций с этого адреса, попробуй через час", "Too many registrations from this address, try again in an hour"},
      {"не удалось сохранить пароль", "Could not save password"},
      {"такой ник уже занят", "This nickname is already taken"},
      {"слишком много неудачных попыток, попробуй через час", "Too many failed attempts, try again in an hour"},
      {"слишком много входов с этого адреса, попробуй через час", "Too many sign-ins from this address, try again in an hour"},
      {"слишком много неудачных попыток для этого ника, попробуй через час", "Too many failed attempts for this nickname, try again in an hour"},
      {"неверный ник или пароль", "Incorrect nickname or password"},
      {"аккаунт отключён — напиши в поддержку", "Account disabled — contact support"},
      {"войди в аккаунт", "Sign in to your account"},
      {"слишком много попыток, попробуй через час", "Too many attempts, try again in an hour"},
      {"слишком длинное сообщение", "Message is too long"},
      {"сервер обновлений недоступен", "update server unavailable"},
      {"доступна версия {}", "version {} available"},
      {"установлена последняя версия ({})", "latest version installed ({})"},
      {"обновление ставится только в установленный Vantrel Terminal", "updates require an installed Vantrel Terminal"},
      {"Общий", "General"},
      {"Сделки и идеи", "Trades and ideas"},
      {"Вопросы", "Questions"},
      {"Войти", "Sign in"},
      {"Зарегистрироваться", "Register"},
      {"Лента уведомлений", "Notification feed"},
      {"Чат трейдеров", "Traders' chat"},
      {"Поддержка Vantrel", "Vantrel Support"},
      {"Отправить", "Send"},
  };
  // The lookup translates even though English is not switched on here, so it does not depend on
  // the current language. Texts with {} must keep the placeholder in both languages, or the
  // version would have no place to go.
  for (const auto& [ru, en] : texts) EXPECT_EQ(english_text(ru), en) << ru;
}

}  // namespace
