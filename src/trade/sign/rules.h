// The signing rules, one function per venue family, dispatched by
// sign_request. Each builds the whole request: method, URL (base, path and
// the rule's query), headers in the venue's order, and the body. A rule's
// "_into" form writes the same request over one the caller keeps
// (RequestWriter): a warm one allocates nothing.
#pragma once

#include "trade/sign/sign.h"

// Prehash header signatures.
Result<HttpRequest> sign_okx(const SignInput& in);
Result<> sign_okx_into(const SignInput& in, HttpRequest& out);
Result<> sign_kraken_futures_into(const SignInput& in, HttpRequest& out);
Result<> sign_kraken_spot_into(const SignInput& in, HttpRequest& out);
// Both Kraken rules' key state: HMAC-SHA512 keyed by the decoded secret;
// not ready for a secret that is not base64.
KeyedMac kraken_family_mac(std::string_view api_secret);
Result<HttpRequest> sign_bitget(const SignInput& in);
Result<> sign_bitget_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_weex(const SignInput& in);
Result<> sign_weex_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_blofin(const SignInput& in);
Result<> sign_blofin_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_kucoin(const SignInput& in);
Result<> sign_kucoin_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_coinw_futures(const SignInput& in);
Result<> sign_coinw_futures_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_apex(const SignInput& in);
Result<> sign_apex_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_edgex(const SignInput& in);
Result<> sign_edgex_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_phemex(const SignInput& in);
Result<> sign_phemex_into(const SignInput& in, HttpRequest& out);

// Query-string signatures.
Result<HttpRequest> sign_xt_futures(const SignInput& in);
Result<> sign_xt_futures_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_xt_spot(const SignInput& in);
Result<> sign_xt_spot_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_gate(const SignInput& in);
Result<> sign_gate_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_mexc_futures(const SignInput& in);
Result<> sign_mexc_futures_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_bingx(const SignInput& in);
Result<> sign_bingx_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_binance_coinm(const SignInput& in);
Result<> sign_binance_coinm_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_htx(const SignInput& in);
Result<> sign_htx_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_lbank_spot(const SignInput& in);
Result<> sign_lbank_spot_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_coinw_spot(const SignInput& in);
Result<> sign_coinw_spot_into(const SignInput& in, HttpRequest& out);

// Digest-chain and payload signatures.
Result<HttpRequest> sign_kraken_futures(const SignInput& in);
Result<HttpRequest> sign_kraken_spot(const SignInput& in);
Result<HttpRequest> sign_bitunix(const SignInput& in);
Result<> sign_bitunix_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_whitebit(const SignInput& in);
Result<> sign_whitebit_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_bitfinex(const SignInput& in);
Result<> sign_bitfinex_into(const SignInput& in, HttpRequest& out);

// Tokens and JSON-RPC.
Result<HttpRequest> sign_upbit(const SignInput& in);
Result<> sign_upbit_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_cdc(const SignInput& in);
Result<> sign_cdc_into(const SignInput& in, HttpRequest& out);
Result<HttpRequest> sign_grvt(const SignInput& in);
Result<HttpRequest> sign_orangex(const SignInput& in);
Result<HttpRequest> sign_lighter(const SignInput& in);
// The refusal of a Lighter account read without a read token.
inline constexpr std::string_view kLighterNeedsSigner =
    "Lighter: a new read token needs the Lighter signer, which this build does not have yet";

// edgeX's request signature (also used by its private stream): lower-case
// hex HMAC-SHA256 keyed by the base64 text of the api-secret over ts,
// METHOD, path and the parameter text.
Result<std::string> edgex_request_signature(std::string_view api_secret, std::int64_t ts, std::string_view method,
                                            std::string_view path, std::string_view query, std::string_view body);

// The common tail: "Content-Type: application/json" and the body, only when
// the body is not empty.
void add_json_tail(HttpRequest& request, std::string_view body);
