// The venue families' parts of the private stream: their set-ups, their
// login frames (pure functions of the keys and the times, so tests compare
// them byte for byte) and their readings of a message. runner.cpp and
// setup.cpp dispatch to these by venue id.
#pragma once

#include "net/ws.h"
#include "shell/result.h"
#include "trade/streams/lines.h"
#include "trade/streams/venue_stream.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// OKX and BloFin (okx_blofin.cpp).
std::string okx_login_frame(std::string_view key, std::string_view secret, std::string_view pass, std::int64_t ts_s);
std::string blofin_login_frame(std::string_view key, std::string_view secret, std::string_view pass,
                               std::int64_t ts_ms, std::string_view nonce);
UserStreamSetup okx_blofin_user_stream(FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_okx_blofin_message(const FuturesSession& session, const json::value& message);

// Bitget (bitget.cpp).
std::string bitget_login_frame(std::string_view key, std::string_view secret, std::string_view pass,
                               std::int64_t ts_s);
UserStreamSetup bitget_user_stream(const FuturesSession& session);
UserStreamVerdict read_bitget_message(const FuturesSession& session, const json::value& message);
// Reads frames until the first JSON object whose "event" is "login" or
// "error" and gives it; other frames are skipped. The end of the stream
// first: "Bitget closed the connection before login"; a read error its text.
net::awaitable<Result<json::value>> bitget_stream_login(WsStream& stream);

// Gate (gate.cpp). `payload_json` is the payload's JSON text as sent.
std::string gate_spot_auth_subscribe(const FuturesSession& session, std::int64_t time_s, std::string_view channel,
                                     std::string_view payload_json);
std::string gate_futures_auth_subscribe(const FuturesSession& session, std::int64_t time_s,
                                        std::string_view channel, std::string_view user_id);
UserStreamSetup gate_user_stream(const FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_gate_message(const FuturesSession& session, const json::value& message);

// KuCoin spot and futures (kucoin.cpp): the token round, then the set-up.
// `now_ms` is the connectId.
net::awaitable<Result<UserStreamSetup>> kucoin_user_stream(SessionPtr session, std::int64_t now_ms);
// The set-up of a bullet reply payload (its "data").
Result<UserStreamSetup> kucoin_setup_of(const FuturesSession& session, const json::value& bullet,
                                        std::int64_t now_ms);
UserStreamVerdict read_kucoin_message(const FuturesSession& session, const json::value& message);

// Phemex (phemex.cpp).
std::string phemex_auth_frame(std::string_view key, std::string_view secret, std::int64_t ts_s);
UserStreamSetup phemex_user_stream(const FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_phemex_message(const FuturesSession& session, const json::value& message);

// Bitunix futures (bitunix.cpp).
std::string bitunix_login_frame(std::string_view key, std::string_view secret, std::int64_t ts_s,
                                std::string_view nonce);
UserStreamSetup bitunix_user_stream(FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_bitunix_message(const FuturesSession& session, const json::value& message);

// HTX spot and linear swaps (htx.cpp). `venue_ms` gives the signed time:
// its first 19 characters of ISO 8601, UTC.
std::string htx_timestamp(std::int64_t venue_ms);
std::string htx_spot_auth_frame(std::string_view key, std::string_view secret, std::int64_t venue_ms);
std::string htx_linear_auth_frame(std::string_view key, std::string_view secret, std::int64_t venue_ms);
UserStreamSetup htx_user_stream(const FuturesSession& session, std::int64_t venue_ms);
UserStreamVerdict read_htx_message(const FuturesSession& session, const json::value& message);

// MEXC futures (mexc.cpp).
std::string mexc_login_frame(std::string_view key, std::string_view secret, std::int64_t venue_ms);
UserStreamSetup mexc_user_stream(const FuturesSession& session, std::int64_t venue_ms);
UserStreamVerdict read_mexc_message(const FuturesSession& session, const json::value& message);

// Bitfinex (bitfinex.cpp). `nonce` is next_request_ms × 1000 as text.
std::string bitfinex_auth_frame(std::string_view key, std::string_view secret, std::string_view nonce);
UserStreamSetup bitfinex_user_stream(FuturesSession& session);
UserStreamVerdict read_bitfinex_message(const FuturesSession& session, const json::value& message);

// XT and WhiteBIT (xt_whitebit.cpp): the REST round, and the set-up of its
// payload.
net::awaitable<Result<UserStreamSetup>> xt_user_stream(SessionPtr session);
Result<UserStreamSetup> xt_setup_of(Venue venue, const json::value& payload);
UserStreamVerdict read_xt_message(const FuturesSession& session, const json::value& message);
net::awaitable<Result<UserStreamSetup>> whitebit_user_stream(SessionPtr session);
UserStreamSetup whitebit_setup_of(const FuturesSession& session, const json::value& payload);
UserStreamVerdict read_whitebit_message(const FuturesSession& session, const json::value& message);

// Kraken spot and futures (kraken.cpp). The signed challenge: base64 of
// HMAC-SHA512 keyed by the base64-decoded secret over SHA-256 of the
// challenge ("" when the secret is not base64).
std::string kraken_signed_challenge(std::string_view secret, std::string_view challenge);
net::awaitable<Result<UserStreamSetup>> kraken_user_stream(SessionPtr session);
Result<UserStreamSetup> kraken_spot_setup_of(const json::value& payload);
UserStreamVerdict read_kraken_message(const FuturesSession& session, const json::value& message);

// BingX spot and swap, Binance COIN-M (listen_keys.cpp).
Result<std::string> listen_key_of(Venue venue, std::string_view body);
net::awaitable<Result<UserStreamSetup>> listen_key_user_stream(SessionPtr session);
// PUT of the COIN-M listen key; its result is ignored.
net::awaitable<void> renew_coinm_listen_key(SessionPtr session);
UserStreamVerdict read_listen_key_message(const FuturesSession& session, const json::value& message);

// WEEX, CoinW, Crypto.com, OrangeX (weex_coinw.cpp, cdc_orangex.cpp) and the
// wallet venues (onchain.cpp): their set-ups, the signed parts as pure
// functions of the keys and the time, and their readings of a message.
using StreamHeaders = std::vector<std::pair<std::string, std::string>>;
// ACCESS-KEY, ACCESS-PASSPHRASE, ACCESS-TIMESTAMP, ACCESS-SIGN (base64 of
// HMAC-SHA256 of the time and "/v3/ws/private").
StreamHeaders weex_stream_headers(std::string_view key, std::string_view secret, std::string_view pass,
                                  std::int64_t ts_ms);
UserStreamSetup weex_user_stream(const FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_weex_message(const FuturesSession& session, const json::value& message);
std::string coinw_login_frame(std::string_view key, std::string_view secret);
UserStreamSetup coinw_user_stream(const FuturesSession& session);
UserStreamVerdict read_coinw_message(const FuturesSession& session, const json::value& message);
// `nonce` is venue ms; the subscription carries the same one.
std::string cdc_auth_frame(std::string_view key, std::string_view secret, std::int64_t nonce);
UserStreamSetup cdc_user_stream(const FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_cdc_message(const FuturesSession& session, const json::value& message);
UserStreamSetup orangex_setup_of(std::string_view token);
net::awaitable<Result<UserStreamSetup>> orangex_user_stream(SessionPtr session);
UserStreamVerdict read_orangex_message(const FuturesSession& session, const json::value& message);
UserStreamSetup hyperliquid_user_stream(const FuturesSession& session);
UserStreamVerdict read_hyperliquid_message(const FuturesSession& session, const json::value& message);
UserStreamSetup lighter_setup_of(std::int64_t account_index, std::string_view token);
Result<UserStreamSetup> lighter_user_stream(FuturesSession& session);
UserStreamVerdict read_lighter_message(const FuturesSession& session, const json::value& message);
// The signed time is the query's "timestamp" ("0", signed as 0, without one).
Result<StreamHeaders> edgex_stream_headers(std::string_view key, std::string_view secret, std::string_view pass,
                                           std::string_view query);
Result<UserStreamSetup> edgex_user_stream(const FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_edgex_message(const FuturesSession& session, const json::value& message);
Result<UserStreamSetup> grvt_setup_of(std::uint64_t account_id, std::string_view cookie,
                                      std::string_view login_account);
net::awaitable<Result<UserStreamSetup>> grvt_user_stream(SessionPtr session);
UserStreamVerdict read_grvt_message(const FuturesSession& session, const json::value& message);
std::string apex_login_frame(std::string_view key, std::string_view secret, std::string_view pass,
                             std::int64_t ts_ms);
UserStreamSetup apex_user_stream(const FuturesSession& session, std::int64_t ts_ms);
UserStreamVerdict read_apex_message(const FuturesSession& session, const json::value& message);
