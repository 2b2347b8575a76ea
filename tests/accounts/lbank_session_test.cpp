// The LBank web session from what the user pastes: a bare token, or a whole
// request copied from the browser with "Copy as cURL".
#include "trade/session/direct/lbank_session.h"

#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The header names are in mixed case and each line ends in a backslash, as a shell command copied
// from a browser does. The token, uid, device id and user agent all have to be found in this one
// text.
const char* kBashCurl =
    "curl 'https://lbkperp.lbank.com/cfd/query/v1.0/Position?ProductGroup=SwapU' \\\n"
    "  -H 'accept: application/json, text/plain, */*' \\\n"
    "  -H 'Ex-Device-Id: d1' \\\n"
    "  -H 'ex-token: abc' \\\n"
    "  -H 'EX-UID: 7788' \\\n"
    "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/140.0.0.0 Safari/537.36' \\\n"
    "  --compressed";

// The first field holds either a bare token or a whole pasted request; the other two are typed by
// hand and replace what the paste says.
TEST(LBankPaste, SessionFromTheThreeFields) {
  struct Row {
    const char* name;
    std::string token_field, uid_field, device_field;
    // When false, the builder must return null and the four expected texts after it are not looked
    // at.
    bool built;
    std::string token, uid, device, agent;
  };
  const std::string plain_agent(kLBankDefaultAgent);
  const Row rows[] = {
      {"bash Copy as cURL", kBashCurl, "", "", true, "abc", "7788", "d1",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/140.0.0.0 Safari/537.36"},
      {"typed uid and device id win over the paste", kBashCurl, " 42 ", "\td9\n", true, "abc", "42", "d9",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/140.0.0.0 Safari/537.36"},
      {"a paste without a user agent keeps the default", "-H \"ex-token: T1\" -H \"ex-device-id: D1\"", "", "", true,
       "T1", "", "D1", plain_agent},
      {"values end at a line break", "ex-token: T2\r\nex-device-id: D2\nex-uid: U2\r", "", "", true, "T2", "U2", "D2",
       plain_agent},
      {"a plain token, trimmed, with its device id", "\xc2\xa0 tok-1 \n", "", "dev-1", true, "tok-1", "", "dev-1",
       plain_agent},
      {"a plain token without a device id", "tok-1", "uid-1", "", false, "", "", "", ""},
      {"\"ex-token\" but no such header", "my ex-token is abc", "", "dev-1", false, "", "", "", ""},
      {"an empty header value", "-H 'ex-token:   ' -H 'ex-device-id: D'", "", "", false, "", "", "", ""},
      {"a pasted device id that is empty", "-H 'ex-token: T' -H 'ex-device-id:'", "", "", false, "", "", "", ""},
      {"nothing at all", "", "", "", false, "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LBankSessionPtr s = lbank_session_from_paste(row.token_field, row.uid_field, row.device_field);
    // Compares both ways: a session where none is due fails as much as a missing one. Rows that
    // expect none stop at the next line.
    ASSERT_EQ(s != nullptr, row.built);
    if (!s) continue;
    EXPECT_EQ(s->token, row.token);
    EXPECT_EQ(s->uid, row.uid);
    EXPECT_EQ(s->device_id, row.device);
    EXPECT_EQ(s->user_agent, row.agent);
    EXPECT_TRUE(s->transport);
  }
}

// A value ends at a line break or at either kind of quote, whichever quote opened the header:
// 'ex-token: a"b' gives "a". Blanks around it are dropped.
TEST(LBankPaste, HeaderValueOfACurlCommand) {
  struct Row {
    const char* text;
    const char* name;
    // nullopt stands both for a header that is absent and for one with nothing after its colon.
    std::optional<std::string> value;
  };
  const Row rows[] = {
      {"-H 'EX-TOKEN: XyZ'", "ex-token", "XyZ"},  // names in any case, the value in its own
      {"-H 'ex-token: a\"b'", "ex-token", "a"},
      {"-H \"ex-token: a'b\"", "ex-token", "a"},
      {"ex-token:  a b  \r\nx: y", "ex-token", "a b"},
      {"ex-tokens: a\nex-token: b", "ex-token", "b"},  // the name must meet its colon
      {"ex-token", "ex-token", std::nullopt},
      {"ex-token:", "ex-token", std::nullopt},
      {"ex-token: \n", "ex-token", std::nullopt},
      {"", "ex-token", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Compares the optionals themselves, so an empty string in place of nullopt would fail.
    EXPECT_EQ(curl_header_value(row.text, row.name), row.value);
  }
}

}  // namespace
