// The settings form of one connection driven as a user would: the labels of
// each venue, the packed pass of ApexOmni and edgeX, the save-keys switch,
// view-only, the Bitget mode, the proxy row, the Borvex session and the
// masking of every secret.
#include "trade/session/direct/binance_client.h"
#include "borvex/session.h"
#include "keys/credentials.h"
#include "support/failing_writes.h"
#include "ui/connection_form.h"
#include "ui/connections_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using conntest::ConnectionsScreen;
using conntest::VaultAt;

// Clicks into the field of the form row labelled `label` (the field starts
// 190 px right of the label) and types `text` at its end.
void type_into_row(WidgetDriver& d, const std::string& label, const char* text) {
  float x = 0, y = 0;
  // A fatal assertion returns from this helper alone, so after a missing row nothing is clicked or
  // typed, but the calling test runs on to its own expectations.
  ASSERT_TRUE(d.where(label, x, y)) << "no row " << label << "\n" << d.dump();
  d.click_at(x + 190.f + 300.f, y);
  d.type(text);
}

// Matches a fragment inside a single drawn text, where the fragment may be part of a longer line.
// The secret checks use it because a secret embedded in other words must count as drawn too.
bool any_text_contains(const HeadlessGui& gui, const std::string& fragment) {
  for (const DrawnText& t : gui.texts())
    if (t.text.find(fragment) != std::string::npos) return true;
  return false;
}

// Checks both directions for a venue: the rows it needs are drawn and labels that belong to other
// venues are not. A fresh screen per case keeps entries of one venue from reaching the next.
TEST(ConnectionForm, LabelsFollowTheVenue) {
  struct Case {
    const char* venue;
    std::vector<std::string> rows;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"binance_usdm", {"API key", "API secret"}, {"Passphrase"}},
      {"okx_swap", {"API key", "API secret", "Passphrase"}, {}},
      {"grvt_perp", {"API key", "Приватный ключ ключа API", "Trading account ID"}, {"API secret"}},
      {"hyperliquid", {"Адрес кошелька", "Ключ API-кошелька"}, {"API key", "Passphrase"}},
      {"lighter_perp", {"Account index", "Приватный ключ API", "API key index"}, {"API secret"}},
      {"orangex_usdt", {"Access key", "Access secret"}, {"Passphrase"}},
      {"lbank_usdt", {"ex-token (или весь cURL)", "ex-uid", "ex-device-id"}, {"API key"}},
      {"apex_usdt", {"API key", "API secret", "Passphrase", "Omni key seeds"}, {"Account ID"}},
      {"edgex_perp", {"API key", "API secret", "Passphrase", "Account ID", "Приватный ключ торговли"}, {}},
      {"borvex", {"Сессия", "Применить сессию"}, {"API key", "Применить ключи", "Сохранить пароль"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    ConnectionsScreen w;
    w.add(1, c.venue);
    WidgetDriver& d = w.form();
    for (const std::string& row : c.rows) EXPECT_TRUE(d.shows(row)) << row << "\n" << d.dump();
    for (const std::string& row : c.absent) EXPECT_FALSE(d.shows(row)) << row;
    // A venue that takes keys gets its (empty) entry on the first draw.
    EXPECT_EQ(w.s.key_texts.contains(1), is_listed_venue(c.venue));
  }
}

// For edgeX, api_pass holds passphrase|account id|trading key; for ApexOmni it holds
// passphrase|seeds. Editing one part must rebuild the string without moving the others: typing 123
// as the account id into an empty pass gives "|123|", and q typed after the passphrase in "p|1|k"
// gives "pq|1|k".
TEST(ConnectionForm, PackedPassIsBuiltFromItsParts) {
  struct Case {
    const char* venue;
    const char* start;    // api_pass before the form draws
    const char* row;      // "" to type nothing
    const char* typed;
    const char* want;
  };
  const Case cases[] = {
      {"edgex_perp", "", "Account ID", "123", "|123|"},
      {"edgex_perp", "", "Приватный ключ торговли", "ab", "||ab"},
      {"edgex_perp", "p|1|k", "Passphrase", "q", "pq|1|k"},
      // Only the last two separators count: the passphrase keeps the first.
      {"edgex_perp", "a|b|7|key", "", "", "a|b|7|key"},
      {"edgex_perp", "||", "", "", ""},
      {"apex_usdt", "", "Omni key seeds", "beef", "|beef"},
      {"apex_usdt", "pp|seed", "", "", "pp|seed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.start + " + " + c.typed);
    ConnectionsScreen w;
    w.add(1, c.venue);
    w.s.key_texts[1].api_pass = c.start;
    WidgetDriver& d = w.form();
    // With an empty row name the form is drawn and nothing is typed, which shows what drawing
    // alone does to the pass: "a|b|7|key" survives unchanged, while "||", whose parts are all
    // empty, becomes an empty string.
    if (*c.row) type_into_row(d, c.row, c.typed);
    EXPECT_EQ(w.s.key_texts[1].api_pass, c.want);
  }
}

// One backspace removes the 5 from "|5|" and leaves three empty parts. The result has to be an
// empty string, not "||", so that a cleared form looks the same as one that was never filled.
TEST(ConnectionForm, ClearingEveryPartEmptiesThePass) {
  ConnectionsScreen w;
  w.add(1, "edgex_perp");
  w.s.key_texts[1].api_pass = "|5|";
  WidgetDriver& d = w.form();
  float x = 0, y = 0;
  ASSERT_TRUE(d.where("Account ID", x, y));
  d.click_at(x + 190.f + 300.f, y);
  d.key(WidgetDriver::kBackspace);
  EXPECT_EQ(w.s.key_texts[1].api_pass, "");
}

// No secret is drawn in clear until its own show button is pressed; only
// the edgeX account id is no secret. ApexOmni's Omni key seeds sign orders.
TEST(ConnectionForm, SecretsAreMaskedUntilShown) {
  struct Case {
    const char* venue;
    const char* pass;
    // Fragments that must not be drawn while masked. The packed pass is listed by its parts, since
    // the form draws them in separate rows.
    std::vector<std::string> hidden;
    std::vector<std::string> clear;
  };
  const Case cases[] = {
      {"okx_swap", "PASSWORD9", {"KEY1234", "SECRET5678", "PASSWORD9"}, {}},
      {"edgex_perp", "EDGEPASS|4242|EDGEPRIV", {"KEY1234", "SECRET5678", "EDGEPASS", "EDGEPRIV"}, {"4242"}},
      {"apex_usdt", "APEXPASS|SEEDS77", {"KEY1234", "SECRET5678", "APEXPASS", "SEEDS77"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    ConnectionsScreen w;
    w.add(1, c.venue);
    w.s.key_texts[1] = KeyTextEntry{"KEY1234", "SECRET5678", c.pass};
    WidgetDriver& d = w.form();
    for (const std::string& secret : c.hidden) EXPECT_FALSE(any_text_contains(w.gui, secret)) << secret;
    for (const std::string& shown : c.clear) EXPECT_TRUE(any_text_contains(w.gui, shown)) << shown;

    // The first "показать" belongs to the key row and shows that one alone.
    d.click("показать");
    // The click changes the flag; this extra frame redraws the form so that the texts read below
    // reflect it.
    d.frame();
    EXPECT_TRUE(w.s.key_texts[1].show_key);
    EXPECT_TRUE(any_text_contains(w.gui, "KEY1234"));
    EXPECT_FALSE(any_text_contains(w.gui, "SECRET5678"));
    // The other rows are still masked and offer "показать", so this label can only belong to the
    // key row opened above.
    d.click("скрыть");
    d.frame();
    EXPECT_FALSE(any_text_contains(w.gui, "KEY1234"));
  }
}

// The pasted cookie lands in borvex_cookie_text exactly as the clipboard held it, but is drawn
// masked until its show button is pressed.
TEST(ConnectionForm, BorvexSessionIsMaskedAndPastedFromTheClipboard) {
  ConnectionsScreen w;
  w.add(1, "borvex");
  w.clipboard->held = "c_token=TOKEN4242; d=DEV77";
  WidgetDriver& d = w.form();
  EXPECT_TRUE(d.shows("нет — нужна для торговли, для просмотра не нужна"));
  EXPECT_TRUE(d.shows("вставь cookie сюда"));
  d.click("Вставить");
  d.frame();
  EXPECT_EQ(w.s.borvex_cookie_text, "c_token=TOKEN4242; d=DEV77");
  EXPECT_FALSE(any_text_contains(w.gui, "TOKEN4242")) << w.driver->dump();
  d.click("показать");
  d.frame();
  EXPECT_TRUE(any_text_contains(w.gui, "TOKEN4242"));
  d.click("Применить сессию");
  // The button does no more than raise this flag. Parsing and storing happen in
  // apply_pasted_borvex_session, which the next test calls directly.
  EXPECT_TRUE(w.s.apply_session_request);
}

// Drives apply_pasted_borvex_session without drawing the form. On success it clears the request,
// fills the session, sets the valid flag, writes the session to the vault, empties the paste and
// logs a description that does not contain the token.
TEST(ConnectionForm, AppliedBorvexSessionIsStoredAndLeavesTheForm) {
  ConnectionsScreen w;
  w.make_vault(VaultAt::unlocked);
  w.s.borvex_session = std::make_shared<BorvexSession>();
  // A whole cURL command is accepted: the cookie is found inside it, so the user need not cut it
  // out first.
  w.s.borvex_cookie_text = "curl 'https://x' -H 'cookie: c_token=TOKEN4242; d=DEV77; user_id=5'";
  w.s.apply_session_request = true;
  apply_pasted_borvex_session(w.s);
  EXPECT_FALSE(w.s.apply_session_request);
  EXPECT_TRUE(borvex_session_present(*w.s.borvex_session));
  EXPECT_TRUE(w.s.borvex_session_valid->load());
  EXPECT_TRUE(borvex_session_stored(*w.vault));
  EXPECT_TRUE(w.s.borvex_cookie_text.empty());
  EXPECT_TRUE(w.logged("session updated: " + describe_borvex_session(*w.s.borvex_session))) << w.log_text();
  EXPECT_EQ(w.log_text().find("TOKEN4242"), std::string::npos) << w.log_text();

  // A paste without a token changes nothing and is kept for another try.
  w.s.borvex_cookie_text = "nothing here";
  // The first call cleared the flag, so it has to be raised again for the second paste to be
  // looked at.
  w.s.apply_session_request = true;
  apply_pasted_borvex_session(w.s);
  EXPECT_EQ(w.s.borvex_cookie_text, "nothing here");
  EXPECT_TRUE(w.logged("session ERROR: ")) << w.log_text();
  EXPECT_FALSE(w.logged("nothing here")) << "the paste is never quoted";
  w.s.borvex_cookie_text.clear();
  w.s.apply_session_request = false;
  apply_pasted_borvex_session(w.s);  // no request: nothing
  // One line came from the applied session and one from the refused paste; the call without a
  // request adds none.
  EXPECT_EQ(w.log.lines().size(), 2u);
}

// Pasting replaces "old" instead of adding to it, and keeps the surrounding spaces. Trimming comes
// later, when keys are stored, as the save-keys cases show with " k1 " becoming "k1".
TEST(ConnectionForm, PasteReplacesTheWholeKey) {
  ConnectionsScreen w;
  w.add(1, "binance_usdm");
  w.s.key_texts[1].api_key = "old";
  w.clipboard->held = "  pasted-key ";
  WidgetDriver& d = w.form();
  d.hover_text("Вставить");
  EXPECT_TRUE(d.shows("вставить из буфера обмена"));
  d.click("Вставить");
  EXPECT_EQ(w.s.key_texts[1].api_key, "  pasted-key ");
  w.clipboard->held.reset();  // no text: nothing replaced
  d.click("Вставить");
  EXPECT_EQ(w.s.key_texts[1].api_key, "  pasted-key ");
}

// The connection has id 9 while it stands first in the list, so a request that carried a list
// position instead of the id would fail here.
TEST(ConnectionForm, ApplyKeysRaisesItsRequest) {
  ConnectionsScreen w;
  w.add(9, "binance_usdm");
  WidgetDriver& d = w.form();
  EXPECT_TRUE(d.shows("ключам нужны права на торговлю; вывод средств не нужен"));
  d.hover_text("Применить ключи");
  EXPECT_TRUE(d.shows("проверить ключи и включить торговлю"));
  d.click("Применить ключи");
  EXPECT_EQ(w.s.apply_keys_request, std::optional<std::uint32_t>(9));
}

// Each case flips the switch once, starting from stored_before. Switching on trims and stores the
// keys when the vault is open and asks for the master password when it is locked or absent;
// switching off removes the stored keys.
TEST(ConnectionForm, SaveKeysSwitchCases) {
  struct Case {
    const char* name;
    VaultAt vault;
    const char* key;
    const char* secret;
    bool stored_before;  // the switch starts on with keys in the vault
    bool ask_window;
    // What the vault must hold afterwards; nullopt means no keys for this connection. It is
    // compared only in the cases with an unlocked vault.
    std::optional<Credentials> after;
  };
  const Case cases[] = {
      {"on, open vault: trimmed keys stored", VaultAt::unlocked, " k1 ", "\ts1 ", false, false,
       Credentials{"k1", "s1", "p1"}},
      {"on, open vault, no secret: nothing stored", VaultAt::unlocked, "k1", "  ", false, false, std::nullopt},
      {"on, locked vault: the window", VaultAt::locked, "k1", "s1", false, true, std::nullopt},
      {"on, no vault: the window", VaultAt::none, "k1", "s1", false, true, std::nullopt},
      {"off: stored keys removed", VaultAt::unlocked, "k1", "s1", true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionsScreen w;
    w.make_vault(c.vault);
    Connection& conn = w.add(1, "okx_swap");
    conn.save_keys = c.stored_before;
    if (c.stored_before) {
      // Puts an entry into the vault first; without it the "off" case would pass even if nothing
      // were removed.
      ASSERT_TRUE(store_connection_keys(1, "old", "old", "old", *w.vault).ok());
    }
    w.s.key_texts[1] = KeyTextEntry{c.key, c.secret, " p1"};
    WidgetDriver& d = w.form();
    d.click_containing("хранить ключи в");
    // The switch flips in all cases, also where no keys could be stored: it records the user's
    // wish, separate from what the vault holds.
    EXPECT_EQ(w.s.connections[0].save_keys, !c.stored_before);
    EXPECT_TRUE(w.s.connections_changed) << "the switch itself is saved";
    EXPECT_EQ(w.master_password_asks > 0, c.ask_window);
    if (c.vault == VaultAt::unlocked) {
      EXPECT_EQ(load_connection_keys(1, *w.vault), c.after);
    }
    EXPECT_EQ(w.log_text().find("s1"), std::string::npos);
  }
}

TEST(ConnectionForm, RefusedStoreIsLogged) {
  ConnectionsScreen w;
  w.make_vault(VaultAt::unlocked);
  w.add(1, "binance_usdm");
  w.s.key_texts[1] = KeyTextEntry{"key-1", "secret-1", ""};
  WidgetDriver& d = w.form();
  {
    // Writes fail while this object lives. The inner scope confines that to the one click, so the
    // checks afterwards run with normal writes.
    test_support::FailingWrites failing;
    d.click_containing("хранить ключи в");
  }
  // A refused store does not turn the switch back. The user learns of it from the log line, which
  // must not contain the secret.
  EXPECT_TRUE(w.s.connections[0].save_keys);
  EXPECT_TRUE(w.logged("ключи не сохранены: ")) << w.log_text();
  EXPECT_EQ(w.log_text().find("secret-1"), std::string::npos);
}

// Leaving view-only keeps a connection enabled only if it can trade: through a client, or on a
// venue that needs no keys. Otherwise it is switched off and a disconnect is requested. Entering
// view-only enables and connects it, except during Shabbat, when it ends up disabled with no
// request.
TEST(ConnectionForm, ViewOnlyFollowsTheTradableRule) {
  struct Case {
    const char* name;
    const char* venue;
    bool enabled, view_only, client, shabbat;
    bool want_view_only, want_enabled;
    // Expected requests as id and direction: {1, true} asks to connect connection 1, {1, false} to
    // disconnect it.
    std::vector<ConnectRequest> requests;
  };
  const Case cases[] = {
      {"on: switched on and connected", "okx_swap", false, false, false, false, true, true, {{1, true}}},
      {"on in Shabbat: stays off", "okx_swap", false, false, false, true, true, false, {}},
      {"off without a client: switched off", "okx_swap", true, true, false, false, false, false, {{1, false}}},
      {"off with a client: stays on", "okx_swap", true, true, true, false, false, true, {}},
      {"off on a venue without keys: stays on", "borvex", true, true, false, false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionsScreen w;
    w.add(1, c.venue, c.enabled, c.view_only);
    w.s.shabbat_active = c.shabbat;
    // A Binance client stands under an OKX connection here; the rule looks at whether a client
    // exists for the id, so its venue does not matter.
    if (c.client) w.s.clients.insert_or_assign(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
    WidgetDriver& d = w.form();
    float x = 0, y = 0;
    ASSERT_TRUE(d.where("Только просмотр", x, y));
    d.click_at(x + 190.f + 6.f, y);
    EXPECT_EQ(w.s.connections[0].view_only, c.want_view_only);
    EXPECT_EQ(w.s.connections[0].enabled, c.want_enabled);
    EXPECT_EQ(w.s.connect_requests, c.requests);
    EXPECT_TRUE(w.s.connections_changed);
  }
}

// The connection is added with view_only false, and the first draw already forces it to true.
// Clicking the switch must not undo that; hovering over it gives the reason.
TEST(ConnectionForm, AVenueOutsideTheTableStaysViewOnly) {
  ConnectionsScreen w;
  w.add(1, "nosuch_venue", false, false);
  WidgetDriver& d = w.form();
  EXPECT_TRUE(w.s.connections[0].view_only);
  float x = 0, y = 0;
  ASSERT_TRUE(d.where("Только просмотр", x, y));
  d.click_at(x + 190.f + 6.f, y);
  EXPECT_TRUE(w.s.connections[0].view_only);
  d.hover(x + 190.f + 6.f, y);
  EXPECT_TRUE(d.shows("торговля для этого рынка ещё не подключена")) << d.dump();
}

TEST(ConnectionForm, BitgetModeRebuildsOnlyARunningClient) {
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "disconnected");
    ConnectionsScreen w;
    w.add(1, "bitget_usdt", running, false);
    if (running) w.s.clients.insert_or_assign(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
    WidgetDriver& d = w.form();
    EXPECT_TRUE(d.shows("Режим API Bitget"));
    d.click("Авто");
    d.frame();  // a popup's first frame only measures it
    d.click("Unified");
    EXPECT_EQ(w.s.connections[0].bitget_mode, BitgetMode::Unified);
    EXPECT_TRUE(w.s.connections_changed);
    // A running client has to be rebuilt for the new mode, so its id is put into the apply
    // request. A disconnected one just keeps the setting.
    EXPECT_EQ(w.s.apply_keys_request, running ? std::optional<std::uint32_t>(1) : std::nullopt);
  }
  // Labels are English while this object lives, so it is created before the form is drawn. The
  // spot venue shows the mode row as well.
  conntest::EnglishScope english(true);
  ConnectionsScreen w;
  w.add(1, "bitget_spot");
  EXPECT_TRUE(w.form().shows("Bitget API mode"));
  EXPECT_FALSE(w.driver->shows("Режим API Bitget"));
}

// A caption reads name, kind, host and port; an unset kind reads as HTTP. An id that matches no
// proxy gives the same prompt as no choice at all.
TEST(ConnectionForm, ProxyCaptionAndWarning) {
  std::vector<ProxySetting> proxies(2);
  proxies[0] = {3, "home", "10.0.0.1", 1080, "u", "pw", ProxyKind::socks5};
  proxies[1] = {5, "office", "proxy.lan", 3128, "", "", ProxyKind::unset};
  EXPECT_EQ(proxy_caption(proxies, 3), "home · SOCKS5 10.0.0.1:1080");
  EXPECT_EQ(proxy_caption(proxies, 5), "office · HTTP proxy.lan:3128");
  EXPECT_EQ(proxy_caption(proxies, std::nullopt), "выбери прокси");
  EXPECT_EQ(proxy_caption(proxies, 4), "выбери прокси") << "a deleted proxy";

  ConnectionsScreen w;
  w.s.proxies = proxies;
  Connection& c = w.add(1, "okx_swap");
  c.proxy_on = true;
  WidgetDriver& d = w.form();
  EXPECT_TRUE(d.shows("прокси не выбран — идёт напрямую"));
  d.click("выбери прокси");
  d.frame();
  d.click("office · HTTP proxy.lan:3128");
  // The stored value is the proxy's id, 5, not its position in the list, 1.
  EXPECT_EQ(w.s.connections[0].proxy, std::optional<std::uint32_t>(5));
  EXPECT_TRUE(w.s.connections_changed);
  d.frame();
  EXPECT_TRUE(d.shows("office · HTTP proxy.lan:3128"));
  EXPECT_FALSE(d.shows("прокси не выбран — идёт напрямую"));
  EXPECT_FALSE(any_text_contains(w.gui, "pw"));
}

TEST(ConnectionForm, AutoconnectAndColour) {
  ConnectionsScreen w;
  w.add(1, "okx_swap");
  WidgetDriver& d = w.form();
  d.click("подключать при запуске");
  EXPECT_FALSE(w.s.connections[0].autoconnect);
  EXPECT_TRUE(w.s.connections_changed);
  float x = 0, y = 0;
  ASSERT_TRUE(d.where("Цвет", x, y));
  // The third chip: 190 px, then 18 px chips 6 px apart.
  d.click_at(x + 190.f + 2 * 24.f + 9.f, y);
  // The click lands 247 px right of the label: 190 to the first chip, two steps of 24, then 9 to
  // the middle of an 18 px chip, which gives index 2.
  EXPECT_EQ(w.s.connections[0].color, kConnectionColors[2]);
}

}  // namespace

namespace {

// Known secrets typed, shown, hidden, stored, refused and removed through
// the form and the tab: afterwards none is in a settings file, a log line or
// on the standard streams, and none was drawn while masked.
TEST(ConnectionForm, SecretsNeverReachFilesLogsOrStreams) {
  const std::vector<std::string> secrets = {"KEY-f00d17", "SECRET-3c9e2a", "PASS-71b0c4", "c_token=TOK-55aa01"};
  // Capturing begins before the screen exists, so anything printed while it is built or drawn is
  // searched too.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ConnectionsScreen w;
  w.make_vault(VaultAt::unlocked);
  ASSERT_TRUE(add_connection(w.s, {"okx_swap", false}));
  ASSERT_TRUE(add_connection(w.s, {"borvex", true}));
  w.s.borvex_session = std::make_shared<BorvexSession>();
  w.s.open_settings = 1;
  w.s.key_texts[1] = KeyTextEntry{secrets[0], secrets[1], secrets[2]};
  WidgetDriver& d = w.tab();
  bool drawn_masked = false;
  for (const std::string& secret : secrets) drawn_masked |= any_text_contains(w.gui, secret);
  EXPECT_FALSE(drawn_masked);
  d.click_containing("хранить ключи в");  // stored
  {
    test_support::FailingWrites failing;
    d.click_containing("хранить ключи в");  // removal refused
    d.click_containing("хранить ключи в");  // store refused
  }
  d.click_containing("хранить ключи в");  // removed
  // Writes a real settings file into the test directory, giving the file search below something to
  // read.
  ASSERT_TRUE(save_connections(w.s.connections, w.dir.path() / "connections.json").ok());
  w.s.borvex_cookie_text = secrets[3];
  w.s.apply_session_request = true;
  apply_pasted_borvex_session(w.s);
  // This paste has no session token but contains a known secret, so an error message that quoted
  // the paste would be caught.
  w.s.borvex_cookie_text = "no token " + secrets[0];
  w.s.apply_session_request = true;
  apply_pasted_borvex_session(w.s);

  // Fetching the captured text also ends the capture, so it must come after the last action under
  // test.
  std::vector<std::pair<std::string, std::string>> places = {{"stdout", testing::internal::GetCapturedStdout()},
                                                              {"stderr", testing::internal::GetCapturedStderr()}};
  for (const std::string& line : w.log.lines()) places.emplace_back("log line", line);
  // Guards the search below: with an empty log it would find no secret and prove nothing.
  EXPECT_GE(w.log.lines().size(), 3u) << "the refusals were logged";
  for (const auto& f : std::filesystem::recursive_directory_iterator(w.dir.path())) {
    // The vault is left out because it is the one place meant to hold the keys; every other
    // regular file under the directory is read.
    if (!f.is_regular_file() || f.path().filename() == "keys.vault") continue;
    std::ifstream in(f.path(), std::ios::binary);
    places.emplace_back(f.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  for (const auto& [where, text] : places)
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
}

}  // namespace
