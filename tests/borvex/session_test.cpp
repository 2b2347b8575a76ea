#include "borvex/session.h"

#include "borvex_test_support.h"
#include "keys/credentials.h"
#include "shell/file_write.h"
#include "shell/log.h"
#include "support/failing_writes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace borvex_test;

namespace {

struct PasteCase {
  const char* name;
  std::string text;
  BorvexCredentials want;
  std::string description;
};

TEST(BorvexPaste, EachFormGivesExactlyItsFieldsAndDescription) {
  const std::string bare = "c_token=tok123456; d=dev42; user_id=77; account_id=88";
  const std::vector<PasteCase> cases = {
      {"curl -b single quotes",
       "curl 'https://www.borvex.invalid/x' -H 'accept: */*' -b 'c_token=tok123456; d=dev42; user_id=77' --compressed",
       {"tok123456", "dev42", "77", "", "c_token=tok123456; d=dev42; user_id=77"},
       "c_token len=9, d len=5, user_id len=2, account_id len=0, full cookie: yes, len=38"},
      // The cookie's closing quote is the paste's last character.
      {"curl ending in the cookie's quote",
       "curl 'https://www.borvex.invalid/x' -H 'accept: */*' -b 'c_token=tok123456; d=dev42; user_id=77'",
       {"tok123456", "dev42", "77", "", "c_token=tok123456; d=dev42; user_id=77"},
       "c_token len=9, d len=5, user_id len=2, account_id len=0, full cookie: yes, len=38"},
      {"curl ending in the cookie header's double quote, then a line break",
       "curl \"https://x\" -H \"accept: */*\" -H \"cookie: c_token=abc; user_id=5\"\r\n",
       {"abc", "", "5", "", "c_token=abc; user_id=5"},
       "c_token len=3, d len=0, user_id len=1, account_id len=0, full cookie: yes, len=22"},
      {"curl -H cookie in capitals",
       "CURL 'https://x' -H 'Cookie: c_token=abc; d=dd' -H 'x: y'",
       {"abc", "dd", "", "", "c_token=abc; d=dd"},
       "c_token len=3, d len=2, user_id len=0, account_id len=0, full cookie: yes, len=17"},
      {"curl double quotes",
       "curl \"https://x\" -H \"cOOkie: c_token=abc; user_id=5\" --compressed",
       {"abc", "", "5", "", "c_token=abc; user_id=5"},
       "c_token len=3, d len=0, user_id len=1, account_id len=0, full cookie: yes, len=22"},
      {"Cookie: header line", "  Cookie: " + bare + "\n",
       {"tok123456", "dev42", "77", "88", bare},
       "c_token len=9, d len=5, user_id len=2, account_id len=2, full cookie: yes, len=53"},
      {"ampersand joined", "\"c_token=abc&d=dd&account_id=9\"",
       {"abc", "dd", "", "9", "c_token=abc&d=dd&account_id=9"},
       "c_token len=3, d len=2, user_id len=0, account_id len=1, full cookie: yes, len=29"},
      {"set-cookie line", "Set-Cookie:c_token=abc; Path=/; Expires=Wed, 21 Oct 2030 07:28:00 GMT",
       {"abc", "", "", "", std::nullopt},
       "c_token len=3, d len=0, user_id len=0, account_id len=0, full cookie: no"},
      {"quoted c_token", "c_token=\"abc\"; d=dd", {"abc", "dd", "", "", "c_token=\"abc\"; d=dd"},
       "c_token len=3, d len=2, user_id len=0, account_id len=0, full cookie: yes, len=19"},
      {"a URL keeps no full cookie", "https://x/?c_token=abc&d=dd", {"abc", "dd", "", "", std::nullopt},
       "c_token len=3, d len=2, user_id len=0, account_id len=0, full cookie: no"},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyVault none(std::nullopt);
    BorvexSession s;
    Result<std::string> got = parse_borvex_cookie(s, c.text, none);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.description);
    EXPECT_EQ(s.copy_credentials(), c.want);
    EXPECT_EQ(describe_borvex_session(s), c.description);
  }
}

TEST(BorvexPaste, WithoutATokenNothingChangesAndALaterPasteKeepsTheOtherFields) {
  KeyVault none(std::nullopt);
  BorvexSession s;
  EXPECT_EQ(describe_borvex_session(s), "c_token len=0, d len=0, user_id len=0, account_id len=0, full cookie: no");
  ASSERT_TRUE(parse_borvex_cookie(s, "c_token=first; d=dev; user_id=u1; account_id=a1", none).ok());
  const BorvexCredentials before = s.copy_credentials();

  const std::string kNoToken =
      "в тексте нет c_token=... : на сайте Borvex открой консоль (F12 > Console), выполни copy(document.cookie) и "
      "вставь";
  const std::vector<std::string> refused = {
      "d=other",                           // only d
      "c_token=; d=other",                 // an empty token counts as missing
      "c_token=\"\"",                      // quotes around nothing
      "\"'\"'",                            // only quotes
      "",                                  //
      "curl 'https://x' -H 'accept: */*'",  // curl without an opener
      "curl -b 'c_token=abc; d=dd",         // unterminated: the whole text, its key "'c_token"
      std::string("c_tok\0en=x", 10),      // a NUL inside the key
      "\xff\xfe c_toke=\xc3",              // invalid UTF-8
      std::string(1u << 20, 'x'),          // 1 MiB of nothing
  };
  for (const std::string& text : refused) {
    Result<std::string> got = parse_borvex_cookie(s, text, none);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), kNoToken);
    EXPECT_EQ(s.copy_credentials(), before);
  }
  {
    LanguageScope english(true);
    Result<std::string> got = parse_borvex_cookie(s, "d=x", none);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(),
              "c_token=... not found: open the Borvex browser console (F12 > Console), run copy(document.cookie) and "
              "paste");
  }

  // A second paste with only the token keeps the rest; a 1 MiB paste with a
  // token is read.
  ASSERT_TRUE(parse_borvex_cookie(s, "c_token=second", none).ok());
  EXPECT_EQ(s.copy_credentials(), (BorvexCredentials{"second", "dev", "u1", "a1", "c_token=second"}));
  ASSERT_TRUE(parse_borvex_cookie(s, std::string(1u << 20, ' ') + "c_token=big;" + std::string(1u << 20, ';'), none).ok());
  EXPECT_EQ(s.copy_credentials().c_token, "big");
}

TEST(BorvexSessionText, TrimQuotesAndTokenListsAndTheAuthFailureTest) {
  EXPECT_EQ(trim_quotes("\xc2\xa0\u3000 \"'abc'\" \n"), "abc");
  EXPECT_EQ(trim_quotes("'\"abc\"'"), "\"abc\"");  // double quotes first, then single
  EXPECT_EQ(trim_quotes("\"\""), "");

  EXPECT_EQ(cookie_c_tokens(" c_token=a ; d=1;c_token=; c_token= b ;xc_token=z"),
            (std::vector<std::string>{"a", "b"}));

  const std::vector<std::pair<std::string, bool>> auth = {
      {R"({"code":30000,"msg":"x"})", true},
      {R"({"code":"30000","msg":"x"})", true},
      {R"({"code":30000.0})", true},
      {R"(HTTP 401: {"code":30000})", true},
      {"Authentication FAILED", true},
      {"SESSION EXPIRED: Settings → Connections → Borvex → paste a fresh cookie (response: x)", true},
      {R"({"code":3000})", false},
      {R"({"code":300001})", false},
      {R"({"code":0,"data":{"price":"30000","orderId":"1300005"}})", false},
      {R"({"code":0,"data":{"code":30000}})", false},  // only the top level counts
      {"HTTP 500: 30000", false},
      {"HTTP x: {\"code\":30000}", false},
      {"30000", false},
      {"", false},
  };
  for (const auto& [text, want] : auth) EXPECT_EQ(is_borvex_auth_failure(text), want) << text;
}

TEST(BorvexSessionText, RedactionCoversEveryCredentialKeyAndValue) {
  json::value v = json::parse(
      R"({"userId":"1","token":"t","tokenId":"BTC","uid":7,"UID":8,"x":[{"accountId":"2","accessToken":"s",)"
      R"("nested":{"user_id_x":1,"myUserId":"u"}}],"price":"1"})");
  EXPECT_EQ(write_json(redact_borvex_json(v)),
            R"({"UID":"***","price":"1","token":"***","tokenId":"BTC","uid":"***","userId":"***",)"
            R"("x":[{"accessToken":"***","accountId":"***","nested":{"myUserId":"***","user_id_x":1}}]})");

  KeyVault none(std::nullopt);
  BorvexSession s;
  ASSERT_TRUE(parse_borvex_cookie(s, "c_token=tok/abc+12345; d=short; user_id=123456789", none).ok());
  EXPECT_EQ(redact_borvex_text(s, "a tok/abc+12345 b tok%2Fabc%2B12345 c 123456789 d short e c_token=zz&x c_token=q"),
            "a *** b *** c *** d short e c_token=***&x c_token=***");
}

class BorvexVault : public testing::Test {
 protected:
  void SetUp() override {
    legacy_ = *legacy_session_path();
    std::filesystem::remove(legacy_);
    dir_ = fresh_dir("vault_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    vault_ = std::make_unique<KeyVault>(dir_ / "keys.vault", KdfCost{256, 1});
    ASSERT_TRUE(vault_->set_master_password("пароль-ключ").ok());
  }
  void TearDown() override { std::filesystem::remove(legacy_); }
  // The vault as a restart finds it: the same file, opened again.
  std::unique_ptr<KeyVault> reopened() {
    auto v = std::make_unique<KeyVault>(dir_ / "keys.vault", KdfCost{256, 1});
    EXPECT_TRUE(v->unlock("пароль-ключ").ok());
    return v;
  }
  std::filesystem::path legacy_, dir_;
  std::unique_ptr<KeyVault> vault_;
};

TEST_F(BorvexVault, APasteIsStoredAndARestartRestoresIt) {
  BorvexSession s;
  const std::string paste = "Cookie: c_token=tok123456; d=dev42; user_id=77";
  ASSERT_TRUE(parse_borvex_cookie(s, paste, *vault_).ok());
  EXPECT_EQ(vault_->get(kBorvexSessionSecret), "c_token=tok123456; d=dev42; user_id=77");
  EXPECT_TRUE(borvex_session_stored(*vault_));

  std::unique_ptr<KeyVault> again = reopened();
  BorvexSession restarted;
  std::optional<std::string> desc = restore_borvex_session(restarted, *again);
  ASSERT_TRUE(desc);
  EXPECT_EQ(*desc, describe_borvex_session(s));
  EXPECT_EQ(restarted.copy_credentials(), s.copy_credentials());
  // A present session is kept as it is.
  EXPECT_FALSE(restore_borvex_session(restarted, *again));

  // A locked vault restores nothing and stores nothing.
  KeyVault locked(dir_ / "keys.vault", KdfCost{256, 1});
  BorvexSession other;
  EXPECT_FALSE(restore_borvex_session(other, locked));
  ASSERT_TRUE(parse_borvex_cookie(other, "c_token=new", locked).ok());
  EXPECT_EQ(reopened()->get(kBorvexSessionSecret), "c_token=tok123456; d=dev42; user_id=77");
}

TEST_F(BorvexVault, TheLegacyFileMovesIntoTheVaultOnceAndIsGone) {
  ASSERT_TRUE(write_file_whole(legacy_, "  c_token=old123456; d=legacy\n").ok());
  // At start the vault is still locked: the file is read, not moved.
  ::setenv("BV_TZ", " 5", 1);
  KeyVault locked(dir_ / "keys.vault", KdfCost{256, 1});
  BorvexSessionPtr started = new_borvex_session(locked);
  ::unsetenv("BV_TZ");
  EXPECT_EQ(started->tz, " 5");  // as set, not trimmed
  EXPECT_EQ(started->copy_credentials().c_token, "old123456");
  EXPECT_TRUE(std::filesystem::exists(legacy_));

  AppLog log;
  auto session = std::make_shared<BorvexSession>();
  std::atomic<bool> polls{false}, screen{false};
  ASSERT_TRUE(load_borvex_session_from_vault(session, &polls, &screen, log, *vault_));
  EXPECT_TRUE(polls && screen);
  EXPECT_FALSE(std::filesystem::exists(legacy_));
  EXPECT_EQ(vault_->get(kBorvexSessionSecret), "c_token=old123456; d=legacy");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].ends_with(
      "Borvex: сессия из зашифрованного файла (c_token len=9, d len=6, user_id len=0, account_id len=0, full "
      "cookie: yes, len=27)"))
      << log.lines()[0];

  // Gone for good: the next restore has only the vault.
  EXPECT_FALSE(load_borvex_session_from_vault(nullptr, &polls, &screen, log, *vault_));
  BorvexSession next;
  ASSERT_TRUE(restore_borvex_session(next, *reopened()));
  EXPECT_EQ(next.copy_credentials().d, "legacy");
  EXPECT_FALSE(std::filesystem::exists(legacy_));
}

TEST_F(BorvexVault, ARefusedStoreKeepsThePasteForThisRunAndSaysSo) {
  ASSERT_TRUE(write_file_whole(legacy_, "c_token=old").ok());
  BorvexSession s;
  Result<std::string> got = Error{""};
  {
    test_support::FailingWrites failing;
    got = parse_borvex_cookie(s, "c_token=pasted123", *vault_);
  }
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(s.copy_credentials().c_token, "pasted123");
  EXPECT_FALSE(vault_->get(kBorvexSessionSecret));
  EXPECT_TRUE(std::filesystem::exists(legacy_));  // a failed store leaves the old file
  const std::vector<std::string> lines = app_log().lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Borvex: сессия не сохранена ("), std::string::npos) << lines.back();
  EXPECT_TRUE(lines.back().ends_with("), действует до выхода")) << lines.back();
  EXPECT_EQ(lines.back().find("pasted123"), std::string::npos);
}

TEST(BorvexStart, TheEnvironmentGivesTheFieldsAndTheCookieOverridesThem) {
  const std::filesystem::path legacy = *legacy_session_path();
  std::filesystem::remove(legacy);
  ::setenv("BV_CTOKEN", " \"envtok\" ", 1);
  ::setenv("BV_DEVICE", "'dev'", 1);
  ::setenv("BV_USER_ID", "u", 1);
  ::setenv("BV_ACCOUNT_ID", "a", 1);
  ::setenv("BV_COOKIE", "\"c_token=cookietok; account_id=acc\"", 1);
  KeyVault none(std::nullopt);
  BorvexSessionPtr s = new_borvex_session(none);
  for (const char* v : {"BV_CTOKEN", "BV_DEVICE", "BV_USER_ID", "BV_ACCOUNT_ID", "BV_COOKIE"}) ::unsetenv(v);
  EXPECT_EQ(s->tz, "3");
  EXPECT_TRUE(s->client);
  EXPECT_EQ(s->copy_credentials(),
            (BorvexCredentials{"cookietok", "dev", "u", "acc", "c_token=cookietok; account_id=acc"}));
  EXPECT_TRUE(borvex_session_present(*s));
  EXPECT_FALSE(borvex_session_present(*new_borvex_session(none)));
}

}  // namespace
